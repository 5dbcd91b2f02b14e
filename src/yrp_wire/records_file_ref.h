#pragma once
// `FileRef`: what a local sender puts in a deck's "waveform" or "beatgrid" slot, naming the file
// it wrote.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "yrp_wire/records_common.h"

namespace nv::yrp_wire {

struct FileRef {
    std::string path;
    std::string hash;  // read, not used
    bool operator==(const FileRef&) const = default;
};

std::expected<FileRef, DecodeError> decode_file_ref(std::span<const std::uint8_t> bytes);

}  // namespace nv::yrp_wire
