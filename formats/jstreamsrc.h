// libjpeg source, destination and error managers over C++ streams.
#ifndef BV_JSTREAMSRC_H
#define BV_JSTREAMSRC_H

#include <csetjmp>
#include <cstdio>
#include <istream>
#include <ostream>

#include <jpeglib.h>

// Where a libjpeg error exit lands; its address goes in the libjpeg
// object's client_data while a protected call runs.
struct jumper_struct {
    jmp_buf env;
};

enum { JPEG_ERROR_BUFSIZE = 224 };

// The last formatted libjpeg message (warnings and errors) of this thread:
// decoders on several threads each read back their own.
extern thread_local char jpeg_error_buffer[JPEG_ERROR_BUFSIZE];

// Installs (or re-targets) the stream source manager.
void jpeg_stream_src(j_decompress_ptr cinfo, std::istream& in);
// True when the file ended before its end-of-image marker since the stream
// source was last installed (libjpeg goes on with grey rows).
bool jpeg_stream_ended_early(j_decompress_ptr cinfo);
// Installs (or re-targets) the stream destination manager.
void jpeg_stream_dest(j_compress_ptr cinfo, std::ostream& out);

void jpeg_error_output(j_common_ptr cinfo);
void jpeg_emit_message(j_common_ptr cinfo, int msg_level);
[[noreturn]] void jpeg_error_jump(j_common_ptr cinfo);

// jpeg_std_error plus the three routines above; returns err.
struct jpeg_error_mgr* jpeg_stream_error(struct jpeg_error_mgr* err);

#endif
