// The pacer's hold of a window's update requests never keeps a frame waiting for good: a small
// model checker walks every order, up to a depth, of what can happen to a window (an update
// request, the pacer's timer firing on time or late, the platform delivering the request an item's
// update made, time passing, an expose drawing a frame, short or long, the window hidden, items
// wanting frames or not, the screen's rate changing) on each road (the software adaptation, a
// graphics interface whose swaps wait for vsync, one whose frames were found unpaced). In every
// state it reaches: the pacer's idea of its timer matches the timer; a held request has a beat
// coming; the beat runs while an item wants it; no timer waits longer than two periods; and with
// nothing but the timers from there on, a held request is drawn within a few periods and a window
// whose items want frames keeps drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "waveform/quick/frame_cadence.h"

namespace nv::waveform::quick {
namespace {

constexpr std::int64_t kFrameUs = 4'000, kLongFrameUs = 30'000, kPlatformUs = 5'000;

enum class Event { Request, Fire, FireLate, Deliver, Wait, Expose, LongExpose, Hide, WantOn, WantOff, Screen };
constexpr Event kEvents[] = {Event::Request, Event::Fire,    Event::FireLate,   Event::Deliver,
                             Event::Wait,    Event::Expose,  Event::LongExpose, Event::Hide,
                             Event::WantOn,  Event::WantOff, Event::Screen};
const char* name(Event e) {
    constexpr const char* names[] = {"request",     "fire", "fire late", "deliver",  "wait",  "expose",
                                     "long expose", "hide", "want on",   "want off", "screen"};
    return names[static_cast<int>(e)];
}

// A window with a pacer, as the basic render loop runs it on the GUI thread.
struct World {
    PacerCore core;
    bool software = true;
    std::int64_t now = 1'000'000;
    std::int64_t timer_due = -1;     // the pacer's timer
    std::int64_t platform_due = -1;  // the platform's delivery of a requested update (5 ms on)
    bool exposed = true;
    bool pending = false;  // an update request waits, not drawn yet
    std::int64_t pending_since = 0;
    bool arm_too_long = false;
    int frames = 0;
    std::string fault;

    void carry_out(const PacerCore::Steps& s) {
        // An item's update asks the platform for a frame, delivered a few ms later.
        if (s.update_items && platform_due < 0) platform_due = now + kPlatformUs;
        if (s.stop_timer) timer_due = -1;
        if (s.arm_ms >= 0) {
            timer_due = now + s.arm_ms * 1000;
            arm_too_long = arm_too_long || s.arm_ms * 1000 > 2 * core.cadence.period_us + 1'000;
        }
        if (s.send_update) {
            core.drawing = true;
            frame(kFrameUs);
            core.drawing = false;
        }
    }
    // A frame: nothing is drawn for a window that is not exposed.
    void frame(std::int64_t length) {
        if (!exposed) return;
        carry_out(core.frame_started(now));
        carry_out(core.synced(now, false, software));
        now += length;
        core.frame_ended(now, false);
        pending = false;
        ++frames;
    }
    void update_request() {
        const PacerCore::Steps s = core.update_request(now);
        carry_out(s);
        if (!s.hold) {
            frame(kFrameUs);
        } else if (exposed && !pending) {
            pending = true;
            pending_since = now;
        }
    }
    void fire(std::int64_t late) {
        now = std::max(now, timer_due + late);
        timer_due = -1;
        carry_out(core.beat(now));
    }
    void set_items(std::size_t count) { carry_out(core.items_changed(core.items, count, now)); }

    bool enabled(Event e) const {
        switch (e) {
            case Event::Fire:
            case Event::FireLate:
                return timer_due >= 0;
            case Event::Deliver:
                return platform_due >= 0;
            // Time passes up to the next timer, not past it.
            case Event::Wait:
                return (timer_due < 0 || timer_due > now + 3'000) && (platform_due < 0 || platform_due > now + 3'000);
            case Event::WantOn:
                return core.items < 2;
            case Event::WantOff:
                return core.items > 0;
            default:
                return true;
        }
    }
    void apply(Event e) {
        switch (e) {
            case Event::Request:
                update_request();
                break;
            case Event::Fire:
                fire(0);
                break;
            case Event::FireLate:
                fire(7'000);
                break;
            case Event::Deliver:
                now = std::max(now, platform_due);
                platform_due = -1;
                update_request();
                break;
            case Event::Wait:
                now += 3'000;
                break;
            case Event::Expose:
                exposed = true;
                frame(kFrameUs);
                break;
            case Event::LongExpose:
                exposed = true;
                frame(kLongFrameUs);
                break;
            case Event::Hide:
                // Requests for a window that cannot draw are dropped; its next expose draws all.
                exposed = false;
                pending = false;
                break;
            case Event::WantOn:
                set_items(core.items + 1);
                break;
            case Event::WantOff:
                set_items(core.items - 1);
                break;
            case Event::Screen:
                carry_out(core.set_period(core.cadence.period_us == 16'667 ? 8'333 : 16'667, now));
                break;
        }
    }

    // With nothing but the timers from here on (the earlier first), what went wrong, or "".
    std::string quiet_future() const {
        World w = *this;
        const std::int64_t bound = 4 * std::max<std::int64_t>(w.core.cadence.period_us, 16'667) + kLongFrameUs;
        const bool wants = w.exposed && w.core.items > 0;
        const int frames_before = w.frames;
        const std::int64_t start = w.now;
        for (int step = 0; step < 200; ++step) {
            if (w.pending && w.now - w.pending_since > bound) return "a held request waited past a few periods";
            if (!w.pending && (!wants || w.frames > frames_before + 2)) return "";
            if (wants && w.now - start > 3 * bound) return "items want frames but none is drawn";
            const bool timer = w.timer_due >= 0, platform = w.platform_due >= 0;
            if (!timer && !platform)
                return w.pending ? "a held request with no beat coming" : "items want frames, no beat";
            if (timer && (!platform || w.timer_due <= w.platform_due))
                w.fire(0);
            else
                w.apply(Event::Deliver);
        }
        return "the timers ran on with nothing drawn";
    }

    std::string check() const {
        if (core.timer_active != (timer_due >= 0)) return "the pacer's idea of its timer is not the timer";
        if (core.held && timer_due < 0) return "a request is held with no beat coming";
        if (core.items > 0 && timer_due < 0) return "items want frames but no beat is coming";
        if (arm_too_long) return "a timer set beyond two periods";
        return quiet_future();
    }
};

struct Walk {
    int depth = 0;
    long states = 0;
    std::vector<Event> path;
    std::string fault;

    void from(const World& w) {
        if (!fault.empty()) return;
        ++states;
        if (std::string f = w.check(); !f.empty()) {
            fault = f;
            return;
        }
        if (static_cast<int>(path.size()) == depth) return;
        for (Event e : kEvents) {
            if (!w.enabled(e)) continue;
            World next = w;
            next.apply(e);
            path.push_back(e);
            from(next);
            if (!fault.empty()) return;
            path.pop_back();
        }
    }
    std::string trace() const {
        std::string out;
        for (Event e : path) out += std::string(out.empty() ? "" : ", ") + name(e);
        return out;
    }
};

World on_road(const char* road) {
    World w;
    const std::string r = road;
    w.software = r == "software";
    if (r == "unpaced") {
        // A graphics interface whose frames came faster than the screen: the cadence paces.
        w.software = false;
        w.frame(kFrameUs);
        w.core.vsync = false;
    }
    return w;
}

TEST(FramePacer, NoUpdateRequestWaitsForeverInAnyOrderOfEvents) {
    for (const char* road : {"software", "vsync", "unpaced"}) {
        // From a fresh window, and from one whose item already draws at the beat.
        for (bool drawing : {false, true}) {
            World w = on_road(road);
            if (drawing) {
                w.set_items(1);
                w.frame(kFrameUs);
            }
            Walk walk{.depth = 6};
            walk.from(w);
            EXPECT_EQ(walk.fault, "") << road << (drawing ? ", an item drawing" : ", fresh")
                                      << ", after: " << walk.trace();
            if (walk.fault.empty()) {
                EXPECT_GT(walk.states, 100'000) << road;
            }
        }
    }
}

}  // namespace
}  // namespace nv::waveform::quick
