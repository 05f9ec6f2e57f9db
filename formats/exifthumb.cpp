// Decoding of the JPEG thumbnail that EXIF keeps in IFD1.
#include "exif.h"

#include <csetjmp>
#include <sstream>
#include <string>

#include "jstreamsrc.h"

namespace {

// Hostile blocks can declare huge pictures in a few bytes; real
// thumbnails are far below this.
const long kMaxThumbPixels = 4096L * 4096L;

// A tag that IFD1 lacks leaves its field at 0, and findThumbnail refuses a 0 in any of the three.
struct ThumbLocation {
    uint16_t compression = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

bool findThumbnail(TIFFin* fin, ThumbLocation& loc)
{
    if (!fin->SetIFD(1))
        return false;
    for (int tag = fin->FirstTag(); tag != -1; tag = fin->NextTag()) {
        if (tag == 259)
            fin->GetData(&loc.compression, TDTshort, 1, 2);
        else if (tag == 513)
            fin->GetData(&loc.offset, TDTlong, 1, 4);
        else if (tag == 514)
            fin->GetData(&loc.length, TDTlong, 1, 4);
    }
    // The length is compared with what is left after the offset, since offset + length could wrap
    // in 32 bits. With 1000 bytes of data and offset 900, a length up to 100 passes.
    return loc.compression == 6 && loc.offset != 0 && loc.length != 0 &&
           loc.offset <= (unsigned long)fin->dataSize &&
           loc.length <= (unsigned long)fin->dataSize - loc.offset;
}

bool grabBytes(TIFFin* fin, const ThumbLocation& loc, std::string& bytes)
{
    std::istream* s = fin->GrabStream(loc.offset);
    if (s == nullptr)
        return false;
    bytes.assign(loc.length, '\0');
    s->read(&bytes[0], loc.length);
    bool whole = s->gcount() == (std::streamsize)loc.length;
    // The stream goes back before the result is returned, so a short read releases it too.
    fin->ReleaseStream(s);
    return whole;
}

// Doubles the denominator, up to 8, until the side that limits the fit is within the requested
// size. A 640x480 picture asked to fit 200x200 is limited by its width: 200 and 400 are below 640,
// 800 is not, so denom is 4 and the result 160x120.
void chooseScale(jpeg_decompress_struct* cinfo, const _ImgStruct* img)
{
    if (img->xres <= 0 || img->yres <= 0)
        return;
    unsigned w = cinfo->image_width, h = cinfo->image_height;
    unsigned denom = 1;
    bool wider = (double)h * img->xres < (double)w * img->yres;
    if (wider)
        while (denom < 8 && (double)denom * img->xres < w)
            denom *= 2;
    else
        while (denom < 8 && (double)denom * img->yres < h)
            denom *= 2;
    cinfo->scale_num = 1;
    cinfo->scale_denom = denom;
}

bool prepareImage(_ImgStruct* img, const jpeg_decompress_struct* cinfo)
{
    long w = (long)cinfo->output_width, h = (long)cinfo->output_height;
    if (cinfo->output_components != 3 || w * h > kMaxThumbPixels ||
        !PmatchColorSpace(img->csp, &ICS_sRGB, PICMptype))
        return false;
    // A buffer whose rows or height are too small is dropped before the new size is set; a larger
    // one stays, with its own rowsize.
    if (img->img != nullptr && (img->rowsize < w * 3 || img->yres < h))
        PfreeImage(img);
    img->xres = (int)w;
    img->yres = (int)h;
    return PnewImage(img, 0) != 0;
}

// Everything with a destructor lives in the caller, outside the jump.
bool decode(_ImgStruct* img, std::istream& in)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    jumper_struct jump;
    cinfo.err = jpeg_stream_error(&jerr);
    jpeg_create_decompress(&cinfo);
    cinfo.client_data = &jump;
    // Errors raised by the library from here on land in this branch, which also frees the pixels
    // of img.
    if (setjmp(jump.env)) {
        jpeg_destroy_decompress(&cinfo);
        PfreeImage(img);
        return false;
    }
    jpeg_stream_src(&cinfo, in);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        PfreeImage(img);
        return false;
    }
    // Colour space and scale must be set after the header is read, which puts in defaults, and
    // before decompression starts, which fixes the output size that prepareImage checks.
    cinfo.out_color_space = JCS_RGB;
    chooseScale(&cinfo, img);
    jpeg_start_decompress(&cinfo);
    if (!prepareImage(img, &cinfo)) {
        jpeg_destroy_decompress(&cinfo);
        PfreeImage(img);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows are placed by rowsize, which may be more than three bytes per pixel of width.
        JSAMPROW row = img->img + (long)cinfo.output_scanline * img->rowsize;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

bool GetExifThumbnail(_ImgStruct* img, TIFFin* fin)
{
    if (img == nullptr || fin == nullptr)
        return false;
    ThumbLocation loc;
    std::string bytes;
    if (!findThumbnail(fin, loc) || !grabBytes(fin, loc, bytes))
        return false;
    std::istringstream in(bytes);
    return decode(img, in);
}
