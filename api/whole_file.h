// The whole decode of one coded WAVE file: container checks, the codec, the
// exact count of output samples, then the block loop streaming 16-bit PCM to
// a write callback. Behind the public whole-file functions; tests drive it
// with scripted codecs through the lookup.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/codec.h"
#include "api/host_settings.h"
#include "at3dec/at3dec.h"

namespace at3dec {

// Walks the container and checks the format fields, in the order the program
// reports failures; fills *info on AT3DEC_OK.
int parse_stream(const uint8_t* image, std::size_t size, At3decStreamInfo& info);

// The stream fields of a fmt body (at least 16 bytes) and its data chunk, with
// the checks parse_stream makes after the walk.
int stream_fields_from_fmt(const uint8_t* fmt_body, uint32_t fmt_size, At3decStreamInfo& info);

// The checks at3dec_open makes on host-given fields: layout, ATRAC3 settings,
// format tag. AT3DEC_OK or the first failing check's code.
int check_stream_fields(const At3decStreamInfo& info);

// Streams the output file to write(); every check that can fail comes before
// the first call. May throw std::bad_alloc before the first call only. The
// decoder runs the host's kernel table and logs to the host's log.
int decode_wave_stream_with(const uint8_t* image, std::size_t size, CodecLookup codecs, const HostSettings& host,
                            At3decWriteFn write, void* opaque);

// The output file in one exact-size buffer from std::malloc.
int decode_wave_with(const uint8_t* image, std::size_t size, CodecLookup codecs, const HostSettings& host,
                     uint8_t** pcm_wave, std::size_t* pcm_wave_size);

}  // namespace at3dec
