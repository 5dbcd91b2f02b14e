#include "app/project_autosave.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "core/log.h"
#include "platform/files.h"
#include "platform/thread_time.h"
#include "project/workbook_hold.h"

namespace nv::app {
namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

struct ProjectAutosave::Shared {
    fs::path project;
    mutable std::mutex lock;
    std::condition_variable_any wake;
    bool requested = false;
    ProjectSaveNotice notice;
    std::function<void(const ProjectSaveNotice&)> listener;
    std::uint64_t writes = 0;
    bool on_disk = true;
    std::shared_ptr<project::SharedCuelist> cuelist;  // whose publishes wake the thread

    void set_notice(ProjectSaveNotice next) {
        std::function<void(const ProjectSaveNotice&)> tell;
        {
            std::lock_guard guard(lock);
            if (notice == next) return;
            notice = next;
            tell = listener;
        }
        if (tell) tell(next);
    }
};

namespace {

// The save threads running, by the file each writes, for the windows' requests.
struct Registry {
    std::mutex lock;
    std::map<fs::path, std::weak_ptr<ProjectAutosave::Shared>> threads;
};
Registry& registry() {
    static Registry r;
    return r;
}
fs::path registry_key(const fs::path& project) {
    std::error_code ec;
    auto absolute = fs::absolute(project, ec);
    return (ec ? project : absolute).lexically_normal();
}

// What the workbook's sheets are made of, cheap to take a few times a second: the cue list's
// published copy (a new one after every edit), a digest of the setlist and the project name.
struct Seen {
    std::shared_ptr<const msg::CueMap> cues;
    std::uint64_t setlist = 0;
    std::string name;
    bool operator==(const Seen&) const = default;
};

void mix(std::uint64_t& digest, const void* bytes, std::size_t size) {
    // FNV-1a
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) digest = (digest ^ p[i]) * 0x100000001b3ULL;
}

Seen look(const ExitSaves& lists) {
    Seen seen;
    if (lists.cuelist) seen.cues = lists.cuelist->published.load();
    if (lists.setlist) {
        std::uint64_t digest = 0xcbf29ce484222325ULL;
        std::lock_guard lock(lists.setlist->lock);
        const auto& setlist = lists.setlist->manager;
        for (const auto& title : setlist.titles) {
            const std::size_t size = title.size();
            mix(digest, &size, sizeof size);
            mix(digest, title.data(), size);
        }
        for (const double time : setlist.times) mix(digest, &time, sizeof time);
        seen.setlist = digest;
    }
    if (lists.project_meta) {
        std::shared_lock lock(lists.project_meta->lock);
        seen.name = lists.project_meta->project_name;
    }
    return seen;
}

// The sheets save_project_workbook names as not saved because they were read cut short: kept as
// stored on purpose, so writing again changes nothing.
std::size_t kept_as_stored(const ExitSaves& lists) {
    std::size_t kept = 0;
    if (lists.setlist) {
        std::lock_guard lock(lists.setlist->lock);
        kept += lists.setlist->manager.cut_on_reading ? 1 : 0;
    }
    if (lists.cuelist) {
        std::shared_lock lock(lists.cuelist->lock);
        kept += lists.cuelist->manager.cut_on_reading ? 1 : 0;
    }
    return kept;
}

// Why a write just failed, as a person can act on it; the log line of the save has the writer's
// own text.
std::string failure_cause(const fs::path& project) {
    if (auto allowed = platform::check_replaceable(project); !allowed) {
        // The writer's text names the whole path; the window has no room for it.
        const auto& text = allowed.error();
        const auto colon = text.rfind(": ");
        return fmt::format("it may not be written ({})", colon == std::string::npos ? text : text.substr(colon + 2));
    }
    std::error_code ec;
    std::uintmax_t size = fs::file_size(project, ec);
    if (ec) size = 0;
    const auto room = fs::space(project.has_parent_path() ? project.parent_path() : fs::path("."), ec);
    if (!ec && room.available < size + 64 * 1024)
        return fmt::format("the disk is full ({} KiB free)", room.available / 1024);
    return "the write failed (the log names the cause)";
}

}  // namespace

std::string not_saved_text(const fs::path& project, std::string_view cause) {
    return fmt::format("{} not saved: {}. Trying again; what you record is kept while the program runs.",
                       project.filename().string(), cause);
}

std::string open_in_libreoffice_text(const fs::path& project) {
    return fmt::format("{} is open in LibreOffice: the program's changes are kept and merged into it.",
                       project.filename().string());
}

std::string held_now_text(const fs::path& project, std::string_view cause) {
    return fmt::format("{} can't be read right now: {}; the program keeps its changes and writes them once it can.",
                       project.filename().string(), log::escape_control(cause));
}

std::string conflict_text(const project::LiveSave& save) {
    std::string text = save.conflicts.front();
    if (save.conflicts.size() > 1) text += fmt::format(" (and {} more)", save.conflicts.size() - 1);
    if (!save.backups.empty())
        text += fmt::format(". The other side is kept in {}", log::escape_control(save.backups.back()));
    return text + ".";
}

clock::time_point SaveBudget::wrote(clock::time_point ended, std::chrono::nanoseconds cpu) {
    const double since = at_ == clock::time_point{} ? 0.0 : std::chrono::duration<double>(ended - at_).count();
    ahead_s_ = std::max(0.0, ahead_s_ - share_ * since) + std::chrono::duration<double>(cpu).count();
    at_ = ended;
    // Until only this write is ahead of the share.
    const double wait = (ahead_s_ - std::chrono::duration<double>(cpu).count()) / std::max(share_, 1e-6);
    const auto shared =
        wait > 0 ? ended + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(wait)) : ended;
    const auto spaced =
        ended - std::chrono::duration_cast<clock::duration>(cpu) + std::chrono::duration_cast<clock::duration>(period_);
    return std::max(shared, spaced);
}

bool request_project_save(const fs::path& project) {
    std::shared_ptr<ProjectAutosave::Shared> shared;
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        if (auto it = r.threads.find(registry_key(project)); it != r.threads.end()) shared = it->second.lock();
    }
    if (!shared) return false;
    {
        std::lock_guard guard(shared->lock);
        shared->requested = true;
    }
    shared->wake.notify_all();
    return true;
}

ProjectAutosave ProjectAutosave::start(ExitSaves lists, AutosaveTiming timing) {
    auto shared = std::make_shared<Shared>();
    shared->project = lists.project_path;
    // One document for every save of the thread: what it wrote is the base of the next merge.
    if (!lists.workbook) {
        lists.workbook =
            std::make_shared<project::LiveWorkbook>(lists.project_path, lists.deck ? lists.deck->frame_rate.load() : 30.0);
        (void)lists.workbook->open();
    }
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        r.threads[registry_key(lists.project_path)] = shared;
    }
    // A cue recorded wakes the thread at once; the other lists are looked at every `look`.
    if (lists.cuelist) {
        std::unique_lock lock(lists.cuelist->lock);
        lists.cuelist->on_publish = [weak = std::weak_ptr<Shared>(shared)] {
            if (auto s = weak.lock()) {
                {
                    std::lock_guard guard(s->lock);
                    s->requested = true;
                }
                s->wake.notify_all();
            }
        };
        lists.cuelist->on_publish_owner = shared.get();
    }
    shared->cuelist = lists.cuelist;
    // What the lists hold now is what the workbook holds; taken here, so a change made as soon as
    // this returns is one.
    Seen at_start = look(lists);
    core::Worker worker("project save", [shared, lists = std::move(lists), timing,
                                         saved = std::move(at_start)](std::stop_token stop) mutable {
        clock::time_point next_write = clock::now();
        std::chrono::milliseconds backoff{0};
        bool failing = false;
        const fs::path lock_file = libreoffice_lock_path(lists.project_path);
        SaveBudget budget(timing.share, timing.period);
        for (;;) {
            {
                std::unique_lock guard(shared->lock);
                shared->wake.wait_until(guard, stop, clock::now() + timing.look, [&] { return shared->requested; });
                // A request is served as soon as the budget allows.
                if (shared->requested && clock::now() < next_write)
                    shared->wake.wait_until(guard, stop, next_write, [] { return false; });
                if (stop.stop_requested()) break;
                shared->requested = false;
            }
            ProjectSaveNotice notice = shared->notice;
            std::error_code ec;
            notice.open_elsewhere = fs::exists(lock_file, ec) ? open_in_libreoffice_text(lists.project_path) : "";
            const Seen now = look(lists);
            // The person's file while held: nothing is written, and what was there when it is let
            // go is written by the one who lets it go.
            if (project::held_workbook_cause(lists.project_path)) {
                saved = now;
                failing = false;
                notice.not_saved.clear();
                shared->set_notice(std::move(notice));
                continue;
            }
            // A save made elsewhere is merged within a look or two, whether or not the program has
            // something of its own to write.
            const bool outside = lists.workbook && lists.workbook->outside_change();
            const bool dirty = failing || !(now == saved) || outside;
            {
                std::lock_guard guard(shared->lock);
                shared->on_disk = !dirty;
            }
            if (!dirty || clock::now() < next_write) {
                shared->set_notice(std::move(notice));
                continue;
            }
            // Paced by the write's own CPU time: on a loaded machine the wall-clock length grows
            // while the thread's share does not, and would space the writes needlessly far.
            const auto cpu_before = platform::thread_cpu_time();
            const auto saved_now = save_project(lists, failing || !(now == saved));
            const auto& not_saved = saved_now.not_saved;
            const auto ended = clock::now();
            const auto took = platform::thread_cpu_time() - cpu_before;
            const auto allowed = budget.wrote(ended, took);
            if (!saved_now.live.conflicts.empty()) notice.conflict = conflict_text(saved_now.live);
            if (saved_now.live.dropped) notice.dropped = saved_now.live.dropped->text();
            if (!saved_now.live.held.empty()) {
                // Looked at again at every look, merged and written as soon as it can be read.
                failing = true;
                next_write = ended;
                notice.not_saved.clear();
                notice.held = held_now_text(lists.project_path, saved_now.live.held);
                std::lock_guard guard(shared->lock);
                shared->on_disk = false;
            } else if (not_saved.size() <= kept_as_stored(lists)) {
                notice.held.clear();
                saved = now;
                failing = false;
                backoff = {};
                next_write = allowed;
                if (!notice.not_saved.empty())
                    log::info(log::kApp, "{} is saved again", log::escape_control(lists.project_path.string()));
                notice.not_saved.clear();
                std::lock_guard guard(shared->lock);
                ++shared->writes;
                shared->on_disk = true;
            } else {
                notice.held.clear();
                // Not on disk: kept as changed and tried again, further apart each time.
                failing = true;
                backoff = backoff.count() == 0 ? timing.first_retry : std::min(backoff * 2, timing.longest_retry);
                next_write = std::max<clock::time_point>(ended + backoff, allowed);
                notice.not_saved = not_saved_text(lists.project_path, failure_cause(lists.project_path));
                if (shared->notice.not_saved.empty())
                    log::warn(log::kApp, "{}", log::escape_control(notice.not_saved));
            }
            shared->set_notice(std::move(notice));
        }
        const bool on_disk = !failing && look(lists) == saved && !(lists.workbook && lists.workbook->held());
        std::lock_guard guard(shared->lock);
        shared->on_disk = on_disk || project::held_workbook_cause(lists.project_path).has_value();
    });
    return ProjectAutosave(std::move(shared), std::move(worker));
}

ProjectAutosave::~ProjectAutosave() {
    if (!shared_) return;
    stop();
}

void ProjectAutosave::on_notice(std::function<void(const ProjectSaveNotice&)> listener) {
    ProjectSaveNotice now;
    {
        std::lock_guard guard(shared_->lock);
        shared_->listener = listener;
        now = shared_->notice;
    }
    if (listener) listener(now);
}

ProjectSaveNotice ProjectAutosave::notice() const {
    std::lock_guard guard(shared_->lock);
    return shared_->notice;
}

std::uint64_t ProjectAutosave::writes() const {
    std::lock_guard guard(shared_->lock);
    return shared_->writes;
}

bool ProjectAutosave::stop() {
    if (shared_->cuelist) {
        std::unique_lock lock(shared_->cuelist->lock);
        if (shared_->cuelist->on_publish_owner == shared_.get()) {
            shared_->cuelist->on_publish = nullptr;
            shared_->cuelist->on_publish_owner = nullptr;
        }
    }
    worker_.request_stop();
    worker_.join();
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        if (auto it = r.threads.find(registry_key(shared_->project));
            it != r.threads.end() && it->second.lock() == shared_)
            r.threads.erase(it);
    }
    std::error_code ec;
    // A project never written (nothing changed since a start without one) is the exit's to create.
    const bool exists = fs::exists(shared_->project, ec);
    std::lock_guard guard(shared_->lock);
    shared_->listener = nullptr;
    return shared_->on_disk && exists;
}

}  // namespace nv::app
