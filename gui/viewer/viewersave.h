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

// The ways Save As produces the file.
enum SavePath {
    SAVE_COPY,                 // the stored file copied or converted
    SAVE_CROP_ORIENT_ORIGINAL, // stored pixels cropped and turned
    SAVE_ZOOM_ORIGINAL,        // stored pixels resampled
    SAVE_MAP_ORIGINAL,         // stored pixels resampled, cropped, turned
    SAVE_MAP_IMAGE,            // the view as shown, tone-mapped and turned
    SAVE_RENDER_IMAGE          // the view tone-mapped, unturned, uncropped
};

// What decides the path besides the options.
struct SavePathFacts {
    bool qualityKept = true; // the chosen quality is not below the record's
    bool grey = false;       // a grey Format and not high dynamic range
    bool lossy = false;      // 8-bit JPEG frames, or any HDR frame
    bool hdr = false;
    bool autoExposure = false; // automatic or local tone mapping
    double multiplier = 1;
    bool spots = false; // the record has SpotExp regions
};

// The path for the options (the selection bit ignored); *zoomTo100 tells
// whether the view's zoom becomes 1:1 first.
SavePath ChooseSavePath(int options, const SavePathFacts& facts, bool* zoomTo100);

// Whether a manual multiplier is far enough from 1 to be baked into
// saved pixels: outside 0.8 to 1.25.
bool MultiplierBaked(bool autoExposure, double multiplier);

#endif
