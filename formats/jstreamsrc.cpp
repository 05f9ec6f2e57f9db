/*
 * Connects libjpeg to C++ streams and turns its errors into text plus a longjmp. Decoding pulls
 * the input stream through a 4096-byte buffer, and compression pushes a buffer of the same size to
 * the output stream. Both managers live in the cinfo's own memory pools, so nothing here frees
 * them. Messages land in a per-thread buffer, which a caller can still read after the jump. The
 * error manager should be set up before the stream functions are called, since their allocations
 * can already fail through it.
 */
#include "jstreamsrc.h"

#include <cstdlib>
#include <cstring>

#include <jerror.h>

thread_local char jpeg_error_buffer[JPEG_ERROR_BUFSIZE];

namespace {

enum { STREAM_BUFSIZE = 4096, WARN_LIMIT = 12 };

// The libjpeg part must stay the first member: cinfo->src points at it and is cast back to the
// whole struct.
struct stream_source_mgr {
    struct jpeg_source_mgr pub;
    std::istream* stream;
    JOCTET* buffer;
    int start_of_file;
    bool ended_early; // an end of image was made up at the file's end
};

struct stream_dest_mgr {
    struct jpeg_destination_mgr pub;
    std::ostream* stream;
    JOCTET* buffer;
};

// Warnings after which the data is known to be damaged: their text must
// survive the warnings that follow.
const int fatal_warn_list[] = {JWRN_HIT_MARKER, JWRN_HUFF_BAD_CODE, JWRN_JPEG_EOF,
                               JMSG_LASTMSGCODE};

void init_source(j_decompress_ptr cinfo)
{
    reinterpret_cast<stream_source_mgr*>(cinfo->src)->start_of_file = TRUE;
}

boolean fill_input_buffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<stream_source_mgr*>(cinfo->src);
    size_t nbytes = 0;
    // A short last read sets the stream's end flag, so the next call skips reading and goes
    // straight to the zero-byte case.
    if (src->stream->good()) {
        src->stream->read(reinterpret_cast<char*>(src->buffer), STREAM_BUFSIZE);
        nbytes = static_cast<size_t>(src->stream->gcount());
    }
    if (nbytes == 0) {
        // An empty input is an error, but input that stops after some data only warns, so the rows
        // decoded so far are kept.
        if (src->start_of_file)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->ended_early = true;
        // The made-up end-of-image marker lets the decoder finish normally; each further call at
        // the end supplies the same two bytes again.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        nbytes = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = nbytes;
    src->start_of_file = FALSE;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long num_bytes)
{
    if (num_bytes <= 0)
        return;
    struct jpeg_source_mgr* src = cinfo->src;
    // With 1000 bytes buffered and 5000 to skip, 4000 remain after the first pass; a full refill
    // of 4096 ends the loop and leaves 96 unread.
    while (num_bytes > static_cast<long>(src->bytes_in_buffer)) {
        num_bytes -= static_cast<long>(src->bytes_in_buffer);
        (void)(*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += num_bytes;
    src->bytes_in_buffer -= static_cast<size_t>(num_bytes);
}

void term_source(j_decompress_ptr) {}

void init_destination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<stream_dest_mgr*>(cinfo->dest);
    // Image-pool memory goes away when the image is finished, so the buffer is allocated anew for
    // each one.
    dest->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, STREAM_BUFSIZE));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = STREAM_BUFSIZE;
}

boolean empty_output_buffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<stream_dest_mgr*>(cinfo->dest);
    // Writes the whole buffer and ignores free_in_buffer, as libjpeg requires of this callback;
    // only term_destination writes a partial one.
    dest->stream->write(reinterpret_cast<const char*>(dest->buffer), STREAM_BUFSIZE);
    if (dest->stream->bad())
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = STREAM_BUFSIZE;
    return TRUE;
}

void term_destination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<stream_dest_mgr*>(cinfo->dest);
    size_t datacount = STREAM_BUFSIZE - dest->pub.free_in_buffer;
    if (datacount > 0)
        dest->stream->write(reinterpret_cast<const char*>(dest->buffer),
                            static_cast<std::streamsize>(datacount));
    dest->stream->flush();
    if (dest->stream->bad())
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

bool is_fatal_warning(int code)
{
    for (int i = 0; fatal_warn_list[i] != JMSG_LASTMSGCODE; i++)
        if (fatal_warn_list[i] == code)
            return true;
    return false;
}

} // namespace

void jpeg_stream_src(j_decompress_ptr cinfo, std::istream& in)
{
    // The manager and its buffer are made once and reused for later images, so a cinfo->src set by
    // other code must not be present here.
    if (cinfo->src == nullptr) {
        auto* src = static_cast<stream_source_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(stream_source_mgr)));
        src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, STREAM_BUFSIZE));
        cinfo->src = &src->pub;
    }
    auto* src = reinterpret_cast<stream_source_mgr*>(cinfo->src);
    src->pub.init_source = init_source;
    src->pub.fill_input_buffer = fill_input_buffer;
    src->pub.skip_input_data = skip_input_data;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = term_source;
    src->stream = &in;
    src->start_of_file = TRUE;
    src->ended_early = false;
    // An empty buffer makes the decoder's first read call fill_input_buffer.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
}

bool jpeg_stream_ended_early(j_decompress_ptr cinfo)
{
    return cinfo->src != nullptr && reinterpret_cast<stream_source_mgr*>(cinfo->src)->ended_early;
}

void jpeg_stream_dest(j_compress_ptr cinfo, std::ostream& out)
{
    if (cinfo->dest == nullptr) {
        cinfo->dest = static_cast<struct jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(stream_dest_mgr)));
    }
    auto* dest = reinterpret_cast<stream_dest_mgr*>(cinfo->dest);
    dest->pub.init_destination = init_destination;
    dest->pub.empty_output_buffer = empty_output_buffer;
    dest->pub.term_destination = term_destination;
    dest->stream = &out;
    dest->buffer = nullptr;
}

void jpeg_error_output(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    // Copies the full message length, so JPEG_ERROR_BUFSIZE must be no smaller than
    // JMSG_LENGTH_MAX.
    std::memcpy(jpeg_error_buffer, text, JMSG_LENGTH_MAX);
    jpeg_error_buffer[JPEG_ERROR_BUFSIZE - 1] = '\0';
}

void jpeg_emit_message(j_common_ptr cinfo, int msg_level)
{
    struct jpeg_error_mgr* err = cinfo->err;
    if (msg_level < 0) {
        if (err->num_warnings > WARN_LIMIT)
            return;
        (*err->output_message)(cinfo);
        // Raising the count to 12, then 13 below, silences all later warnings, so the damaging one
        // stays in the buffer. Ordinary warnings overwrite each other until 13 have been counted.
        if (is_fatal_warning(err->msg_code))
            err->num_warnings = WARN_LIMIT;
        err->num_warnings++;
    } else if (err->num_warnings == 0 && err->trace_level >= msg_level) {
        (*err->output_message)(cinfo);
    }
}

void jpeg_error_jump(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    // client_data must be null or point to a jumper_struct whose setjmp caller is still active;
    // with null the process exits.
    auto* target = static_cast<jumper_struct*>(cinfo->client_data);
    if (target == nullptr)
        std::exit(1);
    longjmp(target->env, 1);
}

struct jpeg_error_mgr* jpeg_stream_error(struct jpeg_error_mgr* err)
{
    // Fills in every default handler, so it has to come before the three replacements.
    jpeg_std_error(err);
    err->output_message = jpeg_error_output;
    err->emit_message = jpeg_emit_message;
    err->error_exit = jpeg_error_jump;
    return err;
}
