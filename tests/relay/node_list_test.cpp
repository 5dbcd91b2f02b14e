// Decoding the relay's node lists and publishing them.
#include "relay/node_list.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/msgpack_writer.h"

namespace nv::relay {
namespace {

using core::msgpack::Writer;
using Bytes = std::vector<std::uint8_t>;

Bytes write(const std::function<void(Writer&)>& fill) {
    Writer w;
    fill(w);
    return w.take();
}

void node_map(Writer& w, const AmbrelNode& n) {
    w.map_header(4);
    w.str("id");
    w.str(n.id);
    w.str("ipv4");
    w.str(n.ipv4);
    w.str("az");
    w.str(n.az);
    w.str("self");
    w.boolean(n.self);
}

const NodeList kNodes{{"n1", "203.0.113.1", "a", true}, {"n2", "203.0.113.2", "b", false}};

Bytes inner_with(const std::function<void(Writer&)>& nodes_value) {
    return write([&](Writer& w) {
        w.map_header(1);
        w.str("nodes");
        nodes_value(w);
    });
}

Bytes standard_inner() {
    return inner_with([](Writer& w) {
        w.array_header(2);
        for (const auto& n : kNodes) node_map(w, n);
    });
}

TEST(NodeList, FourEnvelopeFormsGiveOneList) {
    const Bytes inner = standard_inner();
    const Bytes forms[] = {
        write([&](Writer& w) {
            w.map_header(2);
            w.str("Type");
            w.str("nodes");
            w.str("Data");
            w.bin(inner);
        }),
        write([&](Writer& w) {
            w.array_header(2);
            w.str("nodes");
            w.bin(inner);
        }),
        write([&](Writer& w) {
            w.map_header(3);
            w.str("Data");
            w.bin(inner);
            w.str("Extra");
            w.array_header(2);
            w.uint(1);
            w.map_header(0);
            w.str("Type");
            w.str("nodes");
        }),
        write([&](Writer& w) {
            w.map_header(2);
            w.uint(0);
            w.str("nodes");
            w.uint(1);
            w.array_header(static_cast<std::uint32_t>(inner.size()));  // Data as byte values
            for (auto b : inner) w.uint(b);
        }),
    };
    for (const auto& form : forms) {
        auto nodes = decode_node_list_message(form);
        ASSERT_TRUE(nodes.has_value());
        EXPECT_EQ(*nodes, kNodes);
    }
    // Bytes after the envelope are ignored.
    Bytes trailing = forms[0];
    trailing.push_back(0xc1);
    EXPECT_TRUE(decode_node_list_message(trailing).has_value());
}

Bytes envelope(std::string_view type, const Bytes& data) {
    return write([&](Writer& w) {
        w.array_header(2);
        w.str(type);
        w.bin(data);
    });
}

TEST(NodeList, DropsWhatIsNotANodesMessage) {
    const Bytes inner = standard_inner();
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"type differs in case", envelope("Nodes", inner)},
        {"type with trailing space", envelope("nodes ", inner)},
        {"node without id", envelope("nodes", inner_with([](Writer& w) {
                                         w.array_header(1);
                                         w.map_header(1);
                                         w.str("ipv4");
                                         w.str("203.0.113.1");
                                     }))},
        {"node of five elements", envelope("nodes", inner_with([](Writer& w) {
                                               w.array_header(1);
                                               w.array_header(5);
                                               for (const char* s : {"n", "1.2.3.4", "a"}) w.str(s);
                                               w.boolean(false);
                                               w.nil();
                                           }))},
        {"self as 1", envelope("nodes", inner_with([](Writer& w) {
                                   w.array_header(1);
                                   w.array_header(4);
                                   for (const char* s : {"n", "1.2.3.4", "a"}) w.str(s);
                                   w.uint(1);
                               }))},
        {"nodes as a non-empty bin", envelope("nodes", inner_with([](Writer& w) { w.bin(Bytes{1}); }))},
        {"envelope as bin", write([&](Writer& w) { w.bin(envelope("nodes", inner)); })},
        {"data as text", write([&](Writer& w) {
             w.array_header(2);
             w.str("nodes");
             w.str(std::string_view(reinterpret_cast<const char*>(inner.data()), inner.size()));
         })},
        {"negative key", write([&](Writer& w) {
             w.map_header(1);
             w.nil();
             w.str("nodes");
         })},
        {"just the kind byte's remainder", Bytes{}},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode_node_list_message(c.bytes).has_value()) << c.what;
}

TEST(NodeList, ShortNodesTakeDefaultsAndAnEmptyBinIsAnEmptyList) {
    auto one = decode_node_list_message(envelope("nodes", inner_with([](Writer& w) {
                                                     w.array_header(1);
                                                     w.array_header(1);
                                                     w.str("only-id");
                                                 })));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, (NodeList{{"only-id", "", "", false}}));
    auto empty = decode_node_list_message(envelope("nodes", inner_with([](Writer& w) { w.bin(Bytes{}); })));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(NodeList, EqualListsWakeNobody) {
    NodeListWatch watch;
    EXPECT_TRUE(publish_node_list(watch, {}));  // an empty list is a list
    EXPECT_TRUE(publish_node_list(watch, kNodes));
    const auto version = watch.version();
    EXPECT_FALSE(publish_node_list(watch, kNodes));
    EXPECT_EQ(watch.version(), version);
    auto changed = kNodes;
    changed[1].az = "c";
    EXPECT_TRUE(publish_node_list(watch, changed));
    EXPECT_EQ(watch.version(), version + 1);
}

}  // namespace
}  // namespace nv::relay
