#include "readjpeg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <jerror.h>

#include "bvcompat.h"
#include "exif.h"
#include "hugepool.h"
#include "jpegbands.h"
#include "jsfidctflt.h"
#include "tiffin.h"

namespace {

const unsigned MARKER_MAX = 65533;
// Largest file decoded in bands (read into memory whole for them).
const std::streamoff BAND_FILE_MAX = std::streamoff(1) << 30;
const int LUMA_ID = 1;

// JPEG standard luminance table (Annex K, K.1), natural order.
const unsigned std_luminance_quant_tbl[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// The reader's class of a libjpeg message; its text is libjpeg's own.
int error_code_for(int msg)
{
    switch (msg) {
    case JERR_BAD_COMPONENT_ID: case JERR_BAD_DCT_COEF: case JERR_BAD_DCTSIZE:
    case JERR_BAD_HUFF_TABLE: case JERR_BAD_IN_COLORSPACE: case JERR_BAD_J_COLORSPACE:
    case JERR_BAD_LENGTH: case JERR_BAD_MCU_SIZE: case JERR_BAD_PRECISION:
    case JERR_BAD_PROGRESSION: case JERR_BAD_SAMPLING: case JERR_COMPONENT_COUNT:
    case JERR_DAC_INDEX: case JERR_DAC_VALUE: case JERR_DHT_INDEX: case JERR_DQT_INDEX:
    case JERR_EMPTY_IMAGE: case JERR_EOI_EXPECTED: case JERR_HUFF_CLEN_OVERFLOW:
    case JERR_HUFF_MISSING_CODE: case JERR_IMAGE_TOO_BIG: case JERR_NO_HUFF_TABLE:
    case JERR_NO_QUANT_TABLE: case JERR_NO_SOI: case JERR_SOF_DUPLICATE: case JERR_SOF_NO_SOS:
    case JERR_SOI_DUPLICATE: case JERR_SOS_NO_SOF: case JERR_UNKNOWN_MARKER:
    case JERR_WIDTH_OVERFLOW: case JWRN_BOGUS_PROGRESSION: case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER: case JWRN_HUFF_BAD_CODE: case JWRN_JFIF_MAJOR: case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL: case JWRN_TOO_MUCH_DATA:
        return IREformat;
    case JERR_FILE_READ: case JERR_TFILE_CREATE: case JERR_TFILE_READ: case JERR_TFILE_SEEK:
    case JERR_TFILE_WRITE:
        return IREread;
    case JERR_INPUT_EMPTY: case JERR_INPUT_EOF: case JERR_MISSING_DATA: case JERR_NO_IMAGE:
    case JERR_TOO_LITTLE_DATA: case JWRN_JPEG_EOF:
        return IREtruncated;
    case JERR_OUT_OF_MEMORY: case JERR_NO_BACKING_STORE: // the second: past max_memory_to_use
        return IREmemory;
    case JERR_SOF_UNSUPPORTED: case JWRN_ADOBE_XFORM: case JERR_ARITH_NOTIMPL:
    case JERR_CCIR601_NOTIMPL: case JERR_CONVERSION_NOTIMPL: case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_NOT_COMPILED: case JERR_NOTIMPL:
        return IREunsupported;
    default:
        return IREunknown;
    }
}

JPEGReader* as_jpeg(_ImgReader* r) { return static_cast<JPEGReader*>(r); }

bool is_exif(const jpeg_saved_marker_ptr m)
{
    return m->data_length > 15 && std::memcmp(m->data, "Exif\0\0", 6) == 0;
}

jpeg_saved_marker_ptr first_app1(j_decompress_ptr ci)
{
    for (jpeg_saved_marker_ptr m = ci->marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1)
            return m;
    return nullptr;
}

// Half-open rectangle: columns x0 <= x < x1, rows y0 <= y < y1.
void set_rect(_ImgRect* r, int x0, int y0, int x1, int y1)
{
    r->xleft = x0;
    r->xright = x1;
    r->ytop = y0;
    r->ybottom = y1;
}

_ImgColorSpace copy_cs(const _ImgColorSpace& cs)
{
    _ImgColorSpace c = cs;
    c.cstatic = 0;
    return c;
}

// Bytes a decode of the whole picture asks for: the frame it fills and,
// for a file of several scans, libjpeg's coefficients of every block,
// which it keeps whatever the scale of the output.
double decode_need(j_decompress_ptr ci, bool hdr)
{
    const double pixels = static_cast<double>(ci->image_width) * ci->image_height;
    const int per_pixel = hdr ? static_cast<int>(3 * sizeof(float)) : ci->num_components > 3 ? ci->num_components : 3;
    double need = pixels * per_pixel;
    if (ci->progressive_mode || jpeg_has_multiple_scans(ci))
        for (int c = 0; c < ci->num_components; c++) {
            const jpeg_component_info* comp = &ci->comp_info[c];
            need += static_cast<double>(comp->width_in_blocks) * comp->height_in_blocks * DCTSIZE2 * sizeof(JCOEF);
        }
    return need;
}

// Light from ink without a colour profile, as other viewers show it:
// each of red, green and blue is what its ink and the black let through.
// The inks are stored inverted, as Adobe's programs write them; the few
// files without Adobe's marker come from them too.
void ink_to_rgb(const JSAMPLE* ink, JSAMPLE* rgb, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; x++, ink += 4, rgb += 3)
        for (int c = 0; c < 3; c++)
            rgb[c] = static_cast<JSAMPLE>((ink[c] * ink[3]) / 255u);
}

} // namespace

const IRInterface IRInterfaceJPEG = {
    "JPEG.jpg.jfif.jff.jiff", JRopen, nullptr, JRgetInfo, JRgetThumbnail, nullptr, JRreadRec, JRclose};

JPEGReader::JPEGReader()
    : _ImgReader(&IRInterfaceJPEG), state(JRSclosed), stream(nullptr), scanline8(nullptr),
      scanlineF(nullptr), spare(nullptr), inkRow(nullptr), inkAsRGB(false), rowbands(nullptr)
{
    std::memset(&dinfo, 0, sizeof dinfo);
    std::memset(&jerr, 0, sizeof jerr);
}

JPEGReader::~JPEGReader() { Close(); }

bool JPEGReader::Open(const char* path)
{
    if (IsOpen())
        Close();
    if (path == nullptr)
        return false;
    errcode = 0;
    stream = new std::ifstream(path, std::ios::in | std::ios::binary);
    if (!stream->is_open()) {
        delete stream;
        stream = nullptr;
        return false;
    }
    strlcpy(file, path, sizeof file);
    description = nullptr;
    dinfo.cinfo.err = jpeg_stream_error(&jerr);
    jumper_struct jump;
    JumpSet(&jump);
    if (setjmp(jump.env) != 0) {
        DiagnoseError();
    } else {
        jpeghdr_CreateDecompress(&dinfo, JPEG_LIB_VERSION, JPEGHDR_VERSION, sizeof dinfo.cinfo,
                                 sizeof dinfo);
        state = JRScreated;
        // what the checked need misses still cannot grow past the bound
        dinfo.cinfo.mem->max_memory_to_use = static_cast<long>(PdecodeBound());
        JPreset();
    }
    JumpSet(nullptr);
    if (state == JRSheader) {
        frame = 0;
        nframes = 1;
        frametype = IFTsingle;
        frameperiod = 0;
        return true;
    }
    if (jerr.msg_code == JERR_NO_SOI) { // not a JPEG file at all
        Close();
        errcode = 0;
        errmsg[0] = '\0';
    } else if (state == JRSclosed) {
        delete stream;
        stream = nullptr;
    }
    return false;
}

bool JPEGReader::Close()
{
    LeaveRowBands(false);
    prefault.Stop();
    free(scanline8);
    free(scanlineF);
    free(spare);
    free(inkRow);
    scanline8 = nullptr;
    scanlineF = nullptr;
    spare = nullptr;
    inkRow = nullptr;
    if (state != JRSclosed) {
        jpeghdr_destroy_decompress(&dinfo);
        delete stream;
        stream = nullptr;
        state = JRSclosed;
    }
    return true;
}

bool JPEGReader::JPreset()
{
    if (state == JRSclosed)
        return false;
    j_decompress_ptr ci = &dinfo.cinfo;
    LeaveRowBands(false);
    if (state != JRScreated) {
        jpeghdr_abort_decompress(&dinfo);
        stream->clear();
        stream->seekg(0);
        state = JRScreated;
    }
    jpeg_save_markers(ci, JPEG_APP0 + 1, MARKER_MAX);
    jpeg_save_markers(ci, JPEG_APP0, MARKER_MAX);
    jpeg_stream_src(ci, *stream);
    int r = jpeghdr_read_header(&dinfo);
    if (r != JPEG_HEADER_OK && r != JPEGHDR_HEADER_HDR) {
        DiagnoseError();
        return false;
    }
    xres = static_cast<int>(ci->image_width);
    yres = static_cast<int>(ci->image_height);
    if (!PdecodeFits(this, decode_need(ci, r == JPEGHDR_HEADER_HDR))) {
        state = JRSfailed;
        return false;
    }
    state = JRSheader;
    pixaspect = 1;
    if (ci->density_unit != 0 && ci->X_density != 0 && ci->Y_density != 0)
        pixaspect = static_cast<float>(ci->Y_density) / ci->X_density;
    if (r == JPEGHDR_HEADER_HDR) {
        description = "HDR YCbCr";
        cs = copy_cs(ICS_RGB709);
    } else if (ci->num_components == 1 && ci->jpeg_color_space == JCS_GRAYSCALE) {
        description = "DCT grayscale";
        cs = copy_cs(ICS_Y8);
    } else if (ci->jpeg_color_space == JCS_RGB || ci->jpeg_color_space == JCS_YCbCr ||
               ci->jpeg_color_space == JCS_CMYK) {
        description = ci->jpeg_color_space == JCS_RGB     ? "DCT RGB"
                      : ci->jpeg_color_space == JCS_YCbCr ? "DCT YCbCr"
                                                          : "DCT CMYK";
        // CMYK is read as RGB: libjpeg converts no ink to light
        if (!DetermineCS())
            cs = copy_cs(ICS_sRGB);
        cs.cstatic = 0;
    } else {
        char text[64];
        if (ci->jpeg_color_space == JCS_YCCK) // as print software often stores CMYK
            snprintf(text, sizeof text, "JPEG stored as YCCK (color space %d)",
                     static_cast<int>(JCS_YCCK));
        else
            snprintf(text, sizeof text, "cannot convert JPEG color space (%d)",
                     static_cast<int>(ci->jpeg_color_space));
        PsetReaderErr(this, IREunsupported, text);
        state = JRSfailed;
        return false;
    }
    set_rect(&firstrec, 0, 0, xres, 1);
    nextrec = firstrec;
    return true;
}

bool JPEGReader::DetermineCS()
{
    if (state != JRSheader && state != JRSdecoding)
        return false;
    jpeg_saved_marker_ptr m = first_app1(&dinfo.cinfo);
    if (m == nullptr || !is_exif(m))
        return false;
    TIFFin fin(reinterpret_cast<const char*>(m->data) + 6, static_cast<int>(m->data_length) - 6);
    return GetExifCS(&cs, &fin);
}

bool JPEGReader::JPsetRec(_ImgReadBuf* buf)
{
    const _ImgRect& r = buf->rect;
    if (buf->subsample < 1 || r.xleft >= r.xright || r.ytop >= r.ybottom || r.xleft < 0 ||
        r.ytop < 0 || r.xright > xres || r.ybottom > yres)
        return false;
    ImgFixSampling(buf);
    if (state == JRSfailed || buf->rect.ytop < nextrec.ytop) {
        if (!JPreset())
            return false;
    }
    bool hdr = buf->cs.dtype == IDTfloat && HasHDR();
    if (state == JRSheader) {
        j_decompress_ptr ci = &dinfo.cinfo;
        int s = buf->subsample;
        ci->scale_denom = s <= 1 ? 1 : s <= 3 ? 2 : s <= 7 ? 4 : 8;
        switch (buf->cs.format) {
        case IPFrgb:
            if (!hdr)
                ci->out_color_space = JCS_RGB;
            break;
        case IPFcmy:
        case IPFcmyk:
            hdr = false;
            if (ci->jpeg_color_space == JCS_CMYK || ci->jpeg_color_space == JCS_YCCK)
                ci->out_color_space = JCS_CMYK;
            break;
        case IPFgray:
            hdr = false;
            ci->out_color_space = JCS_GRAYSCALE;
            break;
        default:
            ci->out_color_space = JCS_RGB;
            break;
        }
        inkAsRGB = ci->jpeg_color_space == JCS_CMYK && ci->out_color_space != JCS_CMYK;
        if (inkAsRGB)
            ci->out_color_space = JCS_CMYK;
        ci->raw_data_out = FALSE;
        if (!hdr && RawGreyFits(buf))
            ci->raw_data_out = TRUE;
        if (!JPstart(hdr))
            return false;
    }
    while (nextrec.ytop < buf->rect.ytop)
        if (!JPnextScanline(nullptr, nullptr))
            return false;
    return true;
}

bool JPEGReader::JPstart(bool hdr)
{
    if (state != JRSheader)
        return false;
    j_decompress_ptr ci = &dinfo.cinfo;
    ci->dct_method = JDCT_FLOAT;
    if (hdr && !HasHDR())
        return false;
    ci->scale_num = 1;
    if (hdr) {
        jpeghdr_start_decompress(&dinfo);
    } else {
        jpeg_start_decompress(ci);
        jpeg_sf_idct(ci);
    }
    set_rect(&nextrec, 0, 0, xres, ScaleDenom());
    free(scanline8);
    free(scanlineF);
    free(spare);
    free(inkRow);
    scanline8 = nullptr;
    scanlineF = nullptr;
    spare = nullptr;
    inkRow = nullptr;
    if (ci->out_color_space == JCS_CMYK && inkAsRGB)
        inkRow = static_cast<uchar*>(malloc(static_cast<size_t>(ci->output_width) * 4));
    if (hdr)
        scanlineF = static_cast<float*>(malloc(sizeof(float) * 3 * ci->output_width));
    else
        scanline8 = static_cast<uchar*>(
            malloc(static_cast<size_t>(ci->output_width) * ci->output_components));
    if (ci->raw_data_out)
        spare = static_cast<uchar*>(malloc(ci->output_width));
    if ((scanline8 == nullptr && scanlineF == nullptr) || (ci->raw_data_out && spare == nullptr) ||
        (inkAsRGB && inkRow == nullptr)) {
        PsetReaderErr(this, IREmemory, "cannot allocate scanline buffer");
        return false;
    }
    state = JRSdecoding;
    return true;
}

bool JPEGReader::JPnextScanline(uchar* dst8, float* dstF)
{
    if (state != JRSdecoding || nextrec.ytop >= yres)
        return false;
    j_decompress_ptr ci = &dinfo.cinfo;
    if (ReadingHDR()) {
        if (!jpeghdr_read_scanline(&dinfo, dstF != nullptr ? dstF : scanlineF))
            return false;
        for (JDIMENSION x = 0; dst8 != nullptr && x < ci->output_width; x++)
            jpeghdr_scan_rgb24(&dinfo, dst8 + 3 * x, static_cast<int>(x));
    } else {
        JSAMPROW row = dst8 != nullptr ? dst8 : scanline8;
        if (jpeg_read_scanlines(ci, inkAsRGB ? &inkRow : &row, 1) != 1)
            return false;
        if (inkAsRGB)
            ink_to_rgb(inkRow, row, ci->output_width);
    }
    nextrec.ytop += ScaleDenom();
    nextrec.ybottom += ScaleDenom();
    return true;
}

// What libjpeg delivers once started: the native encoding where it fits.
_ImgColorSpace JPEGReader::DeliveredCS() const
{
    if (ReadingHDR())
        return cs;
    const j_decompress_ptr ci = const_cast<j_decompress_ptr>(&dinfo.cinfo);
    _ImgColorSpace d;
    if (ci->out_color_space == JCS_GRAYSCALE)
        d = copy_cs(ICS_Y8);
    else if (HasHDR() || cs.format == IPFgray) // the main image of JPEG-HDR is sRGB
        d = copy_cs(ICS_sRGB);
    else
        d = cs;
    if (ci->out_color_space == JCS_CMYK && !inkAsRGB)
        d.format = IPFcmyk;
    else if (ci->out_color_space != JCS_GRAYSCALE)
        d.format = IPFrgb;
    d.dtype = IDTubyte;
    return d;
}

// Whether the caller's colour space is the one libjpeg delivers.
bool JPEGReader::TakesCS(const _ImgReadBuf* buf) const
{
    _ImgColorSpace delivered = DeliveredCS();
    return PmatchColorSpace(&buf->cs, &delivered, PICMformat | PICMprims | PICMwhite) &&
           buf->cs.logorig <= 0 && buf->cs.dtype == delivered.dtype;
}

// Whether ReadRec fills the caller's buffer as it is, rather than one of
// its own.
bool JPEGReader::KeepsBuffer(const _ImgReadBuf* buf) const
{
    return buf->buf != nullptr && TakesCS(buf) && ScaleDenom() == buf->subsample;
}

// A whole grey picture, asked for from its first row in one request,
// whose rows are whole blocks wide (at the scale asked for): libjpeg's
// inverse DCT can write its rows straight into the caller's buffer.
// Decides before the decode starts; sets the output size.
bool JPEGReader::RawGreyFits(const _ImgReadBuf* buf)
{
    j_decompress_ptr ci = &dinfo.cinfo;
    if (ci->out_color_space != JCS_GRAYSCALE || ci->jpeg_color_space != JCS_GRAYSCALE ||
        ci->num_components != 1 || ci->comp_info[0].h_samp_factor != 1 ||
        ci->comp_info[0].v_samp_factor != 1 || !KeepsBuffer(buf))
        return false;
    jpeg_calc_output_dimensions(ci);
    const int s = buf->subsample;
    const jpeg_component_info* comp = &ci->comp_info[0];
    return buf->rect.ytop == 0 && buf->rect.xleft == 0 &&
           (buf->rect.xright - buf->rect.xleft) / s == static_cast<int>(ci->output_width) &&
           (buf->rect.ybottom - buf->rect.ytop) / s == static_cast<int>(ci->output_height) &&
           comp->DCT_scaled_size <= DCTSIZE &&
           comp->width_in_blocks * static_cast<JDIMENSION>(comp->DCT_scaled_size) == ci->output_width;
}

// The rows of a block row at a time, each block's samples stored by the
// inverse DCT where they belong; rows below the picture's last one go to
// a spare row.
bool JPEGReader::ReadRawGrey(uchar* dst, int rows)
{
    j_decompress_ptr ci = &dinfo.cinfo;
    const int group = ci->comp_info[0].DCT_scaled_size;
    const size_t rowbytes = ci->output_width;
    JSAMPROW rowp[DCTSIZE];
    JSAMPARRAY planes[1] = {rowp};
    for (int y = 0; y < rows; y += group) {
        if (state != JRSdecoding || nextrec.ytop >= yres)
            return false;
        for (int i = 0; i < group; i++)
            rowp[i] = y + i < rows ? dst + static_cast<size_t>(y + i) * rowbytes : spare;
        if (jpeg_read_raw_data(ci, planes, static_cast<JDIMENSION>(group)) != static_cast<JDIMENSION>(group))
            return false;
        const int n = rows - y < group ? rows - y : group;
        nextrec.ytop += n * ScaleDenom();
        nextrec.ybottom += n * ScaleDenom();
        prefault.Progress(static_cast<size_t>(y + n) * rowbytes);
    }
    return true;
}

bool JPEGReader::ReadRows(_ImgReadBuf* buf)
{
    int s = buf->subsample;
    int width = (buf->rect.xright - buf->rect.xleft) / s;
    int rows = (buf->rect.ybottom - buf->rect.ytop) / s;
    int x0 = buf->rect.xleft / s;
    int psize = ImgPixelSize(&buf->cs);
    int outw = static_cast<int>(dinfo.cinfo.output_width);
    // A row straight from libjpeg is output_width pixels wide.
    bool straight = x0 == 0 && width == outw;
    if (dinfo.cinfo.raw_data_out) // set only for a request of this shape
        return straight && psize == 1 && ReadRawGrey(buf->buf, rows);
    int ncopy = width < outw - x0 ? width : outw - x0;
    for (int y = 0; y < rows; y++) {
        uchar* dst = buf->buf + static_cast<size_t>(y) * width * psize;
        if (straight) {
            if (!JPnextScanline(ReadingHDR() ? nullptr : dst,
                                ReadingHDR() ? reinterpret_cast<float*>(dst) : nullptr))
                return false;
        } else {
            if (!JPnextScanline(nullptr, nullptr))
                return false;
            const uchar* src = ReadingHDR() ? reinterpret_cast<const uchar*>(scanlineF) : scanline8;
            if (ncopy > 0)
                std::memcpy(dst, src + static_cast<size_t>(x0) * psize, static_cast<size_t>(ncopy) * psize);
        }
        prefault.Progress(static_cast<size_t>(y + 1) * width * psize);
    }
    return true;
}

// The file's bytes from its start, read through the open stream (the
// file the decode reads, even if its path now names another), which is
// left where it was. Null when they cannot be had or are too many.
unsigned char* JPEGReader::FileBytes(size_t* size)
{
    const std::ios::iostate was = stream->rdstate();
    stream->clear();
    const std::streampos at = stream->tellg();
    stream->seekg(0, std::ios::end);
    const std::streamoff end = stream->tellg();
    unsigned char* bytes = nullptr;
    if (at >= 0 && end > 0 && end <= BAND_FILE_MAX) {
        // several megabytes of fresh memory: faulted in a few huge pages;
        // the slack is the band decode's
        bytes = static_cast<unsigned char*>(hugepool_array(static_cast<size_t>(end) + JPEG_BANDS_PAD));
        stream->seekg(0);
        if (bytes != nullptr && !stream->read(reinterpret_cast<char*>(bytes), end)) {
            free(bytes);
            bytes = nullptr;
        }
    }
    stream->clear();
    if (at >= 0)
        stream->seekg(at);
    stream->setstate(was);
    *size = static_cast<size_t>(end);
    return bytes;
}

// A read at full scale from the first row, of a decode the band workers
// reproduce, in the layout libjpeg delivers.
bool JPEGReader::BandsFit(const _ImgReadBuf* buf)
{
    j_decompress_ptr ci = &dinfo.cinfo;
    return !ReadingHDR() && buf->subsample == 1 && nextrec.ytop == 0 &&
           static_cast<int>(ci->output_width) == xres && static_cast<int>(ci->output_height) == yres &&
           ImgPixelSize(&buf->cs) == ci->output_components && jpeg_bands_fit(ci);
}

// The whole picture at full scale from its first row straight into the
// caller's frame, decoded in bands on a few threads when that gives the
// serial decode's samples; false leaves the read to the serial decode.
bool JPEGReader::ReadBands(_ImgReadBuf* buf)
{
    j_decompress_ptr ci = &dinfo.cinfo;
    const _ImgRect& r = buf->rect;
    if (r.xleft != 0 || r.ytop != 0 || r.xright != xres || r.ybottom != yres || !BandsFit(buf))
        return false;
    size_t size = 0;
    unsigned char* bytes = FileBytes(&size);
    if (bytes == nullptr)
        return false;
    const bool ok = jpeg_bands_decode(ci, bytes, size, buf->buf);
    free(bytes);
    if (ok) {
        nextrec.ytop += yres;
        nextrec.ybottom += yres;
    }
    return ok;
}

// Full-width rows at full scale from the next one on, in the encoding
// libjpeg delivers, into the caller's buffer.
bool JPEGReader::RowBandsFit(const _ImgReadBuf* buf) const
{
    const _ImgRect& r = buf->rect;
    return buf->buf != nullptr && buf->subsample == 1 && r.xleft == 0 && r.xright == xres &&
           r.ytop == nextrec.ytop && r.ytop < r.ybottom && r.ybottom <= yres && TakesCS(buf);
}

// Starts workers decoding rows ahead for a read begun at the first row,
// when the whole-read bands would fit the decode.
bool JPEGReader::StartRowBands(_ImgReadBuf* buf)
{
    j_decompress_ptr ci = &dinfo.cinfo;
    if (rowbands != nullptr || state != JRSdecoding || !RowBandsFit(buf) || buf->rect.ybottom == yres ||
        !BandsFit(buf))
        return false;
    size_t size = 0;
    unsigned char* bytes = FileBytes(&size);
    if (bytes == nullptr)
        return false;
    rowbands = jpeg_row_bands_start(ci, bytes, size);
    return rowbands != nullptr;
}

// 1 when the rows came from the workers, 0 when they must be decoded
// serially (the workers then stopped, the decoder at the next row).
int JPEGReader::TakeRowBands(_ImgReadBuf* buf)
{
    if (rowbands == nullptr)
        return 0;
    const int rows = buf->rect.ybottom - buf->rect.ytop;
    const size_t rowbytes = static_cast<size_t>(xres) * ImgPixelSize(&buf->cs);
    for (int y = 0; y < rows; y++) {
        if (!jpeg_row_bands_take(rowbands, &dinfo.cinfo, static_cast<JDIMENSION>(nextrec.ytop),
                                 buf->buf + static_cast<size_t>(y) * rowbytes))
            return LeaveRowBands(true) ? 0 : -1;
        nextrec.ytop++;
        nextrec.ybottom++;
    }
    return 1;
}

// Stops the workers. With `resume`, brings the decoder, which has given
// no row, to the next row by decoding the rows above again from the
// generator the decode started with, then gives the caller's generator
// back: exactly where the serial decode would be.
bool JPEGReader::LeaveRowBands(bool resume)
{
    if (rowbands == nullptr)
        return true;
    JrState start;
    jpeg_row_bands_stop(rowbands, &start);
    rowbands = nullptr;
    const int next = nextrec.ytop;
    if (!resume || next == 0)
        return true;
    const JrState caller = jr_state();
    jr_state() = start;
    set_rect(&nextrec, 0, 0, xres, 1);
    while (nextrec.ytop < next)
        if (!JPnextScanline(nullptr, nullptr))
            return false;
    jr_state() = caller;
    return true;
}

bool JPEGReader::ReadRec(_ImgReadBuf* buf)
{
    if (buf == nullptr || (state != JRSheader && state != JRSdecoding && state != JRSfailed))
        return false;
    jumper_struct jump;
    JumpSet(&jump);
    if (setjmp(jump.env) != 0) {
        prefault.Stop(); // the caller may free the frame once we return
        DiagnoseError();
        return false;
    }
    if (rowbands != nullptr) {
        // anything but the next rows ends the workers' part; going back
        // restarts the decode anyway, so only a forward one resumes
        int taken = 0;
        if (RowBandsFit(buf))
            taken = TakeRowBands(buf);
        else if (!LeaveRowBands(buf->rect.ytop >= nextrec.ytop))
            taken = -1;
        if (taken != 0) {
            JumpSet(nullptr);
            return taken > 0;
        }
    }
    if (!JPsetRec(buf)) {
        JumpSet(nullptr);
        return false;
    }
    bool alloc = buf->buf == nullptr;
    if (!TakesCS(buf)) {
        buf->cs = DeliveredCS();
        alloc = true;
    }
    if (ScaleDenom() != buf->subsample) {
        buf->subsample = ScaleDenom();
        alloc = true;
    }
    if (alloc) {
        int s = buf->subsample;
        set_rect(&buf->rect, 0, nextrec.ytop, xres, nextrec.ytop + s);
        long size = static_cast<long>(ImgPixelSize(&buf->cs)) *
                    (buf->rect.xright / s - buf->rect.xleft / s) *
                    (buf->rect.ybottom / s - buf->rect.ytop / s);
        if (size <= 0) {
            PsetReaderErr(this, IREunknown, "internal buffer size error");
            JumpSet(nullptr);
            return false;
        }
        buf->buf = static_cast<uchar*>(malloc(static_cast<size_t>(size)));
        if (buf->buf == nullptr) {
            PsetReaderErr(this, IREmemory, "cannot allocate new read buffer");
            JumpSet(nullptr);
            return false;
        }
    }
    bool ok = !alloc && ReadBands(buf);
    if (!ok && !alloc && StartRowBands(buf)) {
        const int taken = TakeRowBands(buf);
        if (taken != 0) {
            JumpSet(nullptr);
            return taken > 0;
        }
    }
    if (!ok) {
        const int s = buf->subsample;
        prefault.Start(buf->buf, static_cast<size_t>(ImgPixelSize(&buf->cs)) *
                                     static_cast<size_t>((buf->rect.xright - buf->rect.xleft) / s) *
                                     static_cast<size_t>((buf->rect.ybottom - buf->rect.ytop) / s));
        ok = ReadRows(buf);
        prefault.Stop();
    }
    JumpSet(nullptr);
    // the caller's rows above the cut are kept, but the caller learns of
    // the damage; a failed read gives back the buffer it made
    if (ok && jpeg_stream_ended_early(&dinfo.cinfo)) {
        PsetReaderErr(this, IREtruncated, "Premature end of JPEG file");
        if (alloc) {
            free(buf->buf);
            buf->buf = nullptr;
        }
    }
    return ok;
}

bool JPEGReader::GetInfo(_ImgInfo* info)
{
    if (info == nullptr || (state != JRSheader && state != JRSdecoding))
        return false;
    j_decompress_ptr ci = &dinfo.cinfo;
    *info = defImgInfo;
    if (ci->density_unit == 1 || ci->density_unit == 2) {
        info->xdensity = ci->X_density * (ci->density_unit == 2 ? 2.54f : 1.f);
        info->flags |= IIFxdensity;
    }
    for (jpeg_saved_marker_ptr m = ci->marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0)
            getJFIF(m->data, m->data_length, info);
        else if (m->marker == JPEG_APP0 + 1)
            getExif(m->data, m->data_length, info);
    }
    int q = JRgetQuality(ci);
    if (q >= 0) {
        info->quality = q;
        info->flags |= IIFquality;
    }
    if (HasHDR() && dinfo.s2n != 0) {
        info->stonits = dinfo.s2n;
        info->flags |= IIFstonits;
    }
    return true;
}

bool JPEGReader::GetThumbnail(_ImgStruct* img)
{
    if (state != JRSheader && state != JRSdecoding)
        return false;
    // The XMP segment is an APP1 too, and editors may put it first.
    jpeg_saved_marker_ptr m = dinfo.cinfo.marker_list;
    while (m != nullptr && (m->marker != JPEG_APP0 + 1 || !is_exif(m)))
        m = m->next;
    if (m == nullptr)
        return false;
    TIFFin fin(reinterpret_cast<const char*>(m->data) + 6, static_cast<int>(m->data_length) - 6);
    return GetExifThumbnail(img, &fin);
}

void JPEGReader::DiagnoseError()
{
    JumpSet(nullptr);
    state = JRSfailed;
    // the decoder's own last message: the text a thread last said may be
    // another decoder's
    char text[JMSG_LENGTH_MAX];
    (*jerr.format_message)(reinterpret_cast<j_common_ptr>(&dinfo.cinfo), text);
    PsetReaderErr(this, error_code_for(jerr.msg_code), text);
}

_ImgReader* JRopen(const char* path)
{
    if (path == nullptr)
        return nullptr;
    JPEGReader* r = new JPEGReader();
    r->Open(path);
    if (r->IsOpen())
        return r;
    delete r;
    return nullptr;
}

void JRclose(_ImgReader* reader)
{
    delete as_jpeg(reader);
}

int JRreadRec(_ImgReader* reader, _ImgReadBuf* buf)
{
    if (reader == nullptr)
        return IREunknown;
    JPEGReader* r = as_jpeg(reader);
    r->errcode = 0;
    if (!r->ReadRec(buf) && r->errcode == 0)
        PsetReaderErr(r, IREunknown, "JPEG reader routine failure");
    return r->errcode;
}

int JRgetInfo(_ImgReader* reader, _ImgInfo* info)
{
    if (reader == nullptr)
        return IREunknown;
    JPEGReader* r = as_jpeg(reader);
    r->errcode = 0;
    if (!r->GetInfo(info) && r->errcode == 0)
        r->errcode = IREunknown;
    return r->errcode;
}

int JRgetThumbnail(_ImgReader* reader, _ImgStruct* img)
{
    if (reader == nullptr)
        return IREunknown;
    JPEGReader* r = as_jpeg(reader);
    r->errcode = 0;
    if (!r->GetThumbnail(img))
        PsetReaderErr(r, IREunsupported, "no thumbnail");
    return r->errcode;
}

int JRgetQuality(j_decompress_ptr cinfo)
{
    if (cinfo == nullptr || cinfo->comp_info == nullptr)
        return -1;
    const jpeg_component_info* comp = nullptr;
    for (int i = cinfo->num_components - 1; i >= 0; i--) {
        if (cinfo->comp_info[i].component_id == LUMA_ID) {
            comp = &cinfo->comp_info[i];
            break;
        }
    }
    if (comp == nullptr || comp->quant_tbl_no < 0 || comp->quant_tbl_no > 3 ||
        cinfo->quant_tbl_ptrs[comp->quant_tbl_no] == nullptr)
        return -1;
    const UINT16* q = cinfo->quant_tbl_ptrs[comp->quant_tbl_no]->quantval;
    int n = 0;
    float sum = 0;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            unsigned v = q[r * 8 + c];
            if (v > 254)
                continue;
            n++;
            if (v > 1)
                sum += static_cast<float>(v) / std_luminance_quant_tbl[r * 8 + c];
        }
    }
    if (n == 0)
        return 0;
    int s = static_cast<int>(sum * 100 / n + 0.5f);
    return s > 100 ? 5000 / s : (200 - s) / 2;
}

bool getExif(const uchar* data, unsigned length, _ImgInfo* info)
{
    if (data == nullptr || length <= 15 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return false;
    TIFFin fin(reinterpret_cast<const char*>(data) + 6, static_cast<int>(length) - 6);
    GetExifInfo(info, &fin);
    return true;
}

bool getJFIF(const uchar* data, unsigned length, _ImgInfo* info)
{
    (void)info;
    return data != nullptr && length >= 5 && std::memcmp(data, "JFIF", 5) == 0;
}
