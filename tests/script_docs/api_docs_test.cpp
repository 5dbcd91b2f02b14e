// The documentation tables the node editor builds its palette and event nodes from.
#include "script_docs/api_docs.h"

#include <gtest/gtest.h>

#include <string>

namespace nv::script_docs {
namespace {

std::string params_of(std::span<const ParamDoc> params) {
    std::string out;
    for (const ParamDoc& p : params)
        out += (out.empty() ? "" : "; ") + std::string(p.name) + "=" + std::string(p.example) + " (" +
               std::string(p.hint) + ")";
    return out;
}

TEST(ApiDocs, TheTwentyFiveEntriesInPaletteOrder) {
    std::string names;
    for (const ApiFunctionDoc& d : api_docs()) names += std::string(d.name) + " ";
    EXPECT_EQ(names,
              "sendOSC sendOSCDest sendArtnet sendMidiCC sendMidiNote print sendUDP sendSACN sendSACNFrame "
              "setSACNDestination stopSACN setLiveDeck setTimecodeBDeck oscBool fuzzyMatch fuzzyScore fuzzyFind "
              "table.insert table.remove table.concat math.floor math.max math.min tostring string.format ");

    std::string optional;
    for (const ApiFunctionDoc& d : api_docs()) {
        EXPECT_LE(d.optional_count, d.params.size()) << d.name;
        if (d.optional_count == 1) optional += std::string(d.name) + " ";
        if (d.category == "Output" && d.name != "oscBool") {
            EXPECT_FALSE(d.returns) << d.name;
        }
    }
    EXPECT_EQ(optional,
              "sendSACNFrame setSACNDestination fuzzyMatch fuzzyFind table.insert table.remove table.concat ");
}

TEST(ApiDocs, TellingEntries) {
    const auto docs = api_docs();
    auto find = [&](std::string_view name) -> const ApiFunctionDoc& {
        for (const ApiFunctionDoc& d : docs)
            if (d.name == name) return d;
        ADD_FAILURE() << name;
        return docs.front();
    };
    // The Art-Net slot counts from 0, as the network thread takes it.
    EXPECT_EQ(params_of(find("sendArtnet").params),
              "universe=0 (Art-Net universe); address=1 (DMX slot, 0-511 (0 is channel 1)); value=255 (0-255)");
    const auto& print = find("print");
    EXPECT_TRUE(print.params.empty());
    ASSERT_TRUE(print.variadic);
    EXPECT_EQ(print.variadic->example, "\"hello\"");
    EXPECT_EQ(find("oscBool").returns, ValueKind::Table);
    EXPECT_EQ(find("fuzzyMatch").returns, ValueKind::Bool);
    EXPECT_EQ(find("fuzzyScore").returns, ValueKind::Number);
    EXPECT_EQ(find("fuzzyFind").returns, ValueKind::Any);
    EXPECT_EQ(find("table.remove").returns, ValueKind::Any);
    EXPECT_EQ(params_of(find("fuzzyScore").params), "a=title (); b=\"Track name\" ()");
    EXPECT_EQ(params_of(find("sendSACNFrame").params),
              "universe=1 (sACN universe, 1-63999); values={ 255, 0, 0 } (channel values, 0-255); startChannel=1 "
              "(first channel (default 1))");
    EXPECT_EQ(params_of(find("table.insert").params),
              "list={} (the list); value=1 (the value (or the position, with a value after it)); value=1 (the value, "
              "when the one before is a position)");
    EXPECT_EQ(find("setSACNDestination").help,
              "Send an sACN universe to one IP address (unicast); nil or \"\" goes back to multicast.");
    EXPECT_EQ(find("string.format").help, "Text from a format string, like \"%d-%d\".");
    ASSERT_TRUE(find("math.max").variadic);
    EXPECT_EQ(find("math.max").variadic->name, "x");
    EXPECT_EQ(find("math.max").variadic->example, "1");
}

TEST(EventDocs, TheFourHandlersWithTheirArguments) {
    const auto events = event_docs();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].name, "onBeat");
    EXPECT_EQ(events[0].title, "every beat");
    EXPECT_EQ(params_of(events[0].params),
              "deck=1 (deck number); beat=1 (beat in the bar, 1-4); bpm=120 (current tempo)");
    EXPECT_EQ(events[1].name, "onMeta");
    EXPECT_EQ(params_of(events[1].params),
              "deck=1 (deck number); title=\"\" (track title); artist=\"\" (track artist); album=\"\" (track album)");
    EXPECT_EQ(events[2].name, "onLive");
    EXPECT_EQ(events[2].params[0].kind, ValueKind::Bool);
    EXPECT_EQ(events[3].name, "onDeckSelected");
    EXPECT_EQ(events[3].help, "Called when the live deck changes.");
    EXPECT_EQ(params_of(events[3].params), "deck=1 (the new live deck)");
}

}  // namespace
}  // namespace nv::script_docs
