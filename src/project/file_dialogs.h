#pragma once
// The native file and message dialogs, as the file actions see them. Every call returns at once;
// the dialog runs elsewhere and `done` is called later on the UI thread when it closes, so the
// event loop keeps running meanwhile. The UI supplies the real dialogs; tests a fake.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nv::project {

// One named filter of a dialog: {"CSV files", "csv"}. The extension has no dot; a filter that
// offers several names them separated by spaces ("csv nml ods"), the first being the one a save
// appends.
struct FileFilter {
    std::string name;
    std::string extension;
};

struct FileDialogRequest {
    std::string filter_name;  // the first filter offered, e.g. "ODS files"
    std::string extension;    // its extension(s), without the dot
    std::optional<std::filesystem::path> start_folder;
    std::optional<std::string> proposed_name;
    std::vector<FileFilter> more_filters = {};  // offered after the first, in this order
};

// No path: the user cancelled.
using FileChosen = std::function<void(std::optional<std::filesystem::path>)>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual void open_file(const FileDialogRequest& request, FileChosen done) = 0;
    // A save dialog that answers with a file which exists has asked the person to replace it, and
    // answers nothing (as cancelled) when they said no.
    virtual void save_file(const FileDialogRequest& request, FileChosen done) = 0;
    // The same question for a file the caller will write in place of the one chosen (another
    // extension): Yes and No, naming the file; `answer` gets true only for Yes.
    virtual void ask_replace(const std::filesystem::path& path, std::function<void(bool replace)> answer) = 0;
    // A message dialog of level error with one OK button.
    virtual void show_error(const std::string& title, const std::string& text, std::function<void()> closed) = 0;
};

}  // namespace nv::project
