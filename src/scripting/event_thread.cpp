#include "scripting/event_thread.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "core/log.h"
#include "msg/script_command.h"

namespace nv::scripting {

namespace {

namespace ev = msg::script_event;

void run_cue(EngineCore& core, std::uint32_t cue_id) {
    std::shared_lock lock(core.lock);
    const ScriptStore::Entry* entry = core.store.active(cue_id);
    if (entry == nullptr) return;
    if (auto ran = core.vm->run(entry->second.function, context_for(cue_id)); !ran) {
        // Each cue has its own budget: one cue's flood must not hide another's first error.
        log::error(log::kSentryIgnore, log::Subject::id(cue_id), "Lua error (cue {}): {}", cue_id, ran.error());
        core.errors.record(cue_id, ran.error());
    }
}

void run_from_editor(EngineCore& core, const ev::RunFromEditor& run) {
    std::shared_lock lock(core.lock);
    const ScriptContext context = context_for(run.cue_id);
    core.console.emit(format_console_line(context, "run"));
    std::expected<void, std::string> outcome;
    {
        auto guard = core.vm->lock();
        auto compiled = core.vm->compile(run.source, chunk_name_for(run.cue_id));
        if (compiled) {
            outcome = core.vm->run(*compiled, context);
            core.vm->release(*compiled);
        } else {
            outcome = std::unexpected(compiled.error());
        }
    }
    if (outcome) {
        core.console.emit(format_console_line(context, "done"));
        return;
    }
    log::info(kScriptingLog, log::Subject::id(run.cue_id), "Lua error running cue {} from the editor: {}", run.cue_id,
              outcome.error());
    core.console.emit(format_console_line(context, "error: " + log::bounded_text(outcome.error())));
    core.errors.record(run.cue_id, outcome.error());
}

struct HandlerCall {
    const char* name = nullptr;
    std::vector<LuaArg> args;
};

HandlerCall handler_call(std::int64_t deck, const msg::ScriptEventKind& kind) {
    if (const auto* beat = std::get_if<ev::Beat>(&kind)) return {"onBeat", {deck, std::int64_t{beat->beat}, beat->bpm}};
    if (const auto* live = std::get_if<ev::Live>(&kind)) return {"onLive", {live->on_air}};
    if (std::holds_alternative<ev::DeckSelected>(kind)) return {"onDeckSelected", {deck}};
    if (const auto* meta = std::get_if<ev::Meta>(&kind))
        return {"onMeta", {deck, meta->title, meta->artist, meta->album}};
    return {};
}

void run_handler(EngineCore& core, const msg::ScriptEvent& event) {
    HandlerCall call = handler_call(event.deck.value_or(0), event.kind);
    if (call.name == nullptr) return;
    const bool deck_selected = std::holds_alternative<ev::DeckSelected>(event.kind);
    std::shared_lock lock(core.lock);
    if (deck_selected) core.in_deck_selected = true;
    auto outcome = core.vm->run_global(call.name, context_for(msg::kGlobalScriptId), call.args);
    if (deck_selected) core.in_deck_selected = false;
    if (!outcome) {
        log::error(log::kSentryIgnore, "Lua error in global {}(): {}", call.name, outcome.error());
        core.errors.record(msg::kGlobalScriptId, std::string("in ") + call.name + "(): " + outcome.error());
    }
}

}  // namespace

void dispatch_script_event(core::Receiver<msg::ScriptEvent> events, std::shared_ptr<EngineCore> core) {
    while (auto event = events.recv()) {
        if (std::holds_alternative<ev::Shutdown>(event->kind)) return;
        if (const auto* cue = std::get_if<ev::RunCueScript>(&event->kind))
            run_cue(*core, cue->cue_id);
        else if (const auto* editor = std::get_if<ev::RunFromEditor>(&event->kind))
            run_from_editor(*core, *editor);
        else
            run_handler(*core, *event);
    }
}

}  // namespace nv::scripting
