#pragma once
// The program's file primitives: a capped read that never hangs on a FIFO, whole-file
// replacement through a temporary sibling, appending, and private folders. Every descriptor is
// opened close-on-exec.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nv::platform {

// Permission bits of a file or folder.
using FileMode = std::uint32_t;

inline constexpr std::uintmax_t kDefaultMaxRead = 64u << 20;

struct ReadError {
    bool missing = false;    // nothing at the path
    std::string text;        // the OS's text, "not a regular file" or "file larger than <n> bytes"
    int code = 0;            // the OS error of a failed open or read; 0 when the file was refused
    bool too_large = false;  // above the cap
};

// Reads a whole regular file. Opened non-blocking, so a FIFO at the path is refused instead
// of waiting for a writer; files above max_bytes are refused.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path,
                                                std::uintmax_t max_bytes = kDefaultMaxRead);

// Hands a file to `chunk` piece by piece, for files read a line at a time without a cap.
// Like read_file, only a regular file is read ("not a regular file"); else the OS's text.
std::expected<void, std::string> read_file_chunks(const std::filesystem::path& path,
                                                  const std::function<void(std::string_view)>& chunk);

// "<name>.<pid>.<counter>.tmp" beside the target; the process-wide counter starts at 0.
std::filesystem::path temp_sibling_path(const std::filesystem::path& target);

// Removes the temporary siblings that interrupted writes of `target` left behind: regular files
// named "<name>.<pid>.<n>.tmp" whose process is gone. Returns how many went.
std::size_t remove_stale_temp_siblings(const std::filesystem::path& target);

// What stat says of a file, enough to see whether someone else wrote it; none when stat fails.
struct FileStat {
    std::uintmax_t size = 0;
    std::int64_t modified_ns = 0;  // nanoseconds since the epoch
    std::uint64_t inode = 0;
};
std::optional<FileStat> stat_file(const std::filesystem::path& path);

// Writes the whole content to temp_sibling_path(target), flushes it to disk and renames it over
// the target, so readers see either the old or the complete new file. On any failure the
// temporary file is removed and the target is left as it was. Links at the target are followed:
// the file they lead to is replaced (its temporary sibling lies beside it) and the links stay.
// A file the process may not write, or one without any write bit (read-only even for root), is
// refused with "cannot create <file>: <EACCES text>" and not touched. `written`, when given, gets
// the new file as it was just before it took the target's place: a stat of the path afterwards
// may already see someone else's file.
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target, std::string_view content,
                                                      FileMode mode = 0644, FileStat* written = nullptr);

// What write_file_exchanging found at the target when it put the new file there.
struct ExchangeOutcome {
    // The file the new one took the place of was not the one expected: its bytes, taken out of
    // the way and given back here (the new file is in place all the same).
    std::optional<std::string> came_out;
    FileStat written;  // the new file, as it took the target's place
};
// As write_file_replacing, but for a target someone else may write at any moment: the new file
// and the old change places in one step (renameat2 RENAME_EXCHANGE; RENAME_NOREPLACE when
// `expected` says there is no file yet), and what came out is checked against `expected`. A file
// that was not the one expected is read back (up to `max_came_out` bytes) and returned, never lost.
std::expected<ExchangeOutcome, std::string> write_file_exchanging(const std::filesystem::path& target,
                                                                  std::string_view content, FileMode mode,
                                                                  const std::optional<FileStat>& expected,
                                                                  std::uint64_t max_came_out);

// What write_file_replacing would refuse before writing anything: the same error, or success.
std::expected<void, std::string> check_replaceable(const std::filesystem::path& target);

// A regular file opened for appending (created with `mode` when missing).
class AppendFile {
public:
    // Opened non-blocking, so a FIFO or device at the path is refused with "not a regular file"
    // instead of waiting; other errors are the OS's text.
    static std::expected<AppendFile, std::string> open(const std::filesystem::path& path, FileMode mode = 0644);

    AppendFile() = default;
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    ~AppendFile();

    bool is_open() const { return fd_ >= 0; }
    // Writes all of `data`; the error is the OS's text.
    std::expected<void, std::string> append(std::string_view data);
    void close();

private:
    explicit AppendFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Empties a regular file, creating it with `mode` when missing; anything else is refused
// without waiting, as AppendFile::open does.
std::expected<void, std::string> truncate_file(const std::filesystem::path& path, FileMode mode = 0644);

// Creates a folder with mode 0700; an existing one that is ours and open to others loses its
// group and other bits (the owner's stay as they are). A folder the process may not write in is
// refused with "cannot write in <dir>: <EACCES text>" and left as it is.
std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir);


// Descriptor calls that are async-signal-safe, for the fault hook. They return -1 or false
// on failure.
inline constexpr int kStderrFd = 2;
int open_append_fd(const char* path, FileMode mode);
int create_new_fd(const char* path, FileMode mode);  // fails when the file exists
bool write_all(int fd, std::string_view data);
void close_fd(int fd);

}  // namespace nv::platform
