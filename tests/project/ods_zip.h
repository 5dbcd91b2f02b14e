#pragma once
// A ZIP archive with the given entries (deflated), built in memory for the reader's tests, and
// content.xml read back out of one.
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace nv::test {

inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(sink);
    zip_t* archive = zip_open_from_source(sink, ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : entries)
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, data.data(), data.size(), 0), 0);
    zip_close(archive);
    zip_source_open(sink);
    zip_stat_t st;
    zip_source_stat(sink, &st);
    std::string bytes(st.size, '\0');
    zip_source_read(sink, bytes.data(), bytes.size());
    zip_source_close(sink);
    zip_source_free(sink);
    return bytes;
}

// content.xml of a workbook held in memory; empty when it has none.
inline std::string content_of(const std::string& workbook) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(workbook.data(), workbook.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    std::string out;
    zip_stat_t st;
    if (archive && zip_stat(archive, "content.xml", 0, &st) == 0) {
        out.resize(st.size);
        if (zip_file_t* f = zip_fopen(archive, "content.xml", 0)) {
            zip_fread(f, out.data(), out.size());
            zip_fclose(f);
        }
    }
    if (archive)
        zip_discard(archive);
    else if (source)
        zip_source_free(source);
    return out;
}

}  // namespace nv::test
