// Making a record describe pixels that were turned, cropped or resampled:
// size, densities, orientation and crop fields, and the view angles,
// shift and lift of the picture's camera view. No window needed.
#ifndef BV_IMAGESETTINGS_H
#define BV_IMAGESETTINGS_H

#include "picache.h"

// Corrects rec for pixels made from its image by orient (its unturned size
// being the size before turning) and crop (stored pixels); either may be
// null, both null changes nothing. The view fields stay as they were when
// XSize or YSize is not positive, the crop is empty, an angle is not
// finite, or the view type is unknown ("Unknown view type '-vt%c'",
// warning).
void fixImageSettings(DBRecord* rec, const POrient* orient, const _ImgRect* crop);

#endif
