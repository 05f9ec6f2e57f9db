// Whether a catalog record's Format value names high-dynamic-range data.
// A pure text test: the HDR command refuses such inputs, and image export
// and the web album carry their HDR data along.
#ifndef BV_HDRFORMAT_H
#define BV_HDRFORMAT_H

// true when format begins with one of the HDR prefixes, each with its
// trailing blank, compared case-sensitively; false for null.
bool formatIsHDR(const char* format);

#endif
