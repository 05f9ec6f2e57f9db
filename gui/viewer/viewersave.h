// Saving from the viewer: the Save As command's helpers that need no
// window, and the close callbacks of temporary results (images the HDR and
// panorama commands wrote to a temporary file and opened in the viewer).
//
// Set PIsaveDelete as an image's close callback to offer saving it when
// it closes; PDeleteTempImage (pdispimg.h) only deletes the file.
#ifndef BV_VIEWERSAVE_H
#define BV_VIEWERSAVE_H

#include "pdispimg.h"

// Close callback: shows the image in the viewer and asks "Do you wish to
// save this image?". true allows the close: saved, or declined and the
// temporary file deleted. false only when mayCancel is set and the save
// was cancelled in its options or chooser; the image then stays open.
bool PIsaveDelete(PDisplayImage* image, bool mayCancel);

// Whether rec's first Format names a grey encoding: " grayscale" or
// " luminance" inside, or "EXR " in front and " Green" inside (case
// ignored).
bool formatIsGrayscale(const DBRecord& rec);
// Whether rec's first Format begins with "Radiance ": that writer puts
// the orientation into the pixels.
bool formatReorients(const DBRecord& rec);

// Multiplies every sample of a float image by factor and divides StoNits,
// when rec has it, by factor. false, nothing changed, for an image that is
// not float or a factor that is not finite and positive.
bool adjustExposure(DBRecord* rec, _ImgStruct* img, float factor);

#endif
