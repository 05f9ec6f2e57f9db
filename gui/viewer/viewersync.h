// Sync View without a window: a newly shown image takes over the view
// settings of the image shown before it.
#ifndef BV_VIEWERSYNC_H
#define BV_VIEWERSYNC_H

class PImageRing;

// Gives cur the exposure mode, false colour or multiplier (from an HDR
// last only), and the zoom of last; for displayed sizes within a tenth of
// last's also its view size, scaled offset and selection. Nothing when
// either is null or they are the same image.
void SyncViewSettings(PImageRing* cur, PImageRing* last);

// Whether the displayed sizes of cur and last are within a tenth (in
// whole tenths) of last's, each way.
bool SyncSizesClose(int curW, int curH, int lastW, int lastH);

#endif
