#pragma once
// Test helper: builds MessagePack inputs from a compact literal, e.g.
//   mp_bytes(M{{"Event", "Beat"}, {"Deck", 2}})   A{"Beat", 2, A{1, 2.5}}   Bin{1, 255}   Nil{}
// Integers take their shortest form (negatives as fixneg or int 64), doubles float 64.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/msgpack_writer.h"

namespace nv::test {

struct Nil {};
struct F32 {
    float value;
};
struct Raw {  // bytes appended as they are
    std::vector<std::uint8_t> bytes;
};
struct Bin {
    std::vector<std::uint8_t> bytes;
    Bin(std::initializer_list<std::uint8_t> b) : bytes(b) {}
    explicit Bin(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
};
struct A;
struct M;

struct V {
    std::variant<Nil, bool, std::int64_t, std::uint64_t, double, F32, std::string, Bin, Raw, std::shared_ptr<A>,
                 std::shared_ptr<M>>
        v;
    V(Nil n) : v(n) {}
    V(bool b) : v(b) {}
    V(int i) : v(static_cast<std::int64_t>(i)) {}
    V(std::int64_t i) : v(i) {}
    V(std::uint64_t u) : v(u) {}
    V(double d) : v(d) {}
    V(F32 f) : v(f) {}
    V(const char* s) : v(std::string(s)) {}
    V(std::string s) : v(std::move(s)) {}
    V(Bin b) : v(std::move(b)) {}
    V(Raw r) : v(std::move(r)) {}
    V(A a);
    V(M m);
};

struct A {
    std::vector<V> items;
    A(std::initializer_list<V> i) : items(i) {}
    explicit A(std::vector<V> i) : items(std::move(i)) {}
};
struct M {
    std::vector<std::pair<V, V>> entries;
    M(std::initializer_list<std::pair<V, V>> e) : entries(e) {}
};

inline V::V(A a) : v(std::make_shared<A>(std::move(a))) {}
inline V::V(M m) : v(std::make_shared<M>(std::move(m))) {}


inline std::vector<std::uint8_t> mp_bytes(const V& value) {
    // Raw pieces need splicing into the writer's output, so build piecewise.
    std::vector<std::uint8_t> out;
    struct Emit {
        std::vector<std::uint8_t>& out;
        void flush(core::msgpack::Writer& w) {
            auto b = w.take();
            out.insert(out.end(), b.begin(), b.end());
        }
        void operator()(const V& v) {
            core::msgpack::Writer w;
            std::visit(
                [&](const auto& x) {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, Nil>) w.nil();
                    else if constexpr (std::is_same_v<T, bool>) w.boolean(x);
                    else if constexpr (std::is_same_v<T, std::uint64_t>) w.uint(x);
                    else if constexpr (std::is_same_v<T, std::int64_t>) {
                        if (x >= 0) {
                            w.uint(static_cast<std::uint64_t>(x));
                        } else if (x >= -32) {
                            flush(w);
                            out.push_back(static_cast<std::uint8_t>(x));
                        } else {
                            flush(w);
                            out.push_back(0xd3);
                            for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(x >> s));
                        }
                    } else if constexpr (std::is_same_v<T, double>) w.f64(x);
                    else if constexpr (std::is_same_v<T, F32>) w.f32(x.value);
                    else if constexpr (std::is_same_v<T, std::string>) w.str(x);
                    else if constexpr (std::is_same_v<T, Bin>) w.bin(x.bytes);
                    else if constexpr (std::is_same_v<T, Raw>) {
                        flush(w);
                        out.insert(out.end(), x.bytes.begin(), x.bytes.end());
                    } else if constexpr (std::is_same_v<T, std::shared_ptr<A>>) {
                        w.array_header(static_cast<std::uint32_t>(x->items.size()));
                        flush(w);
                        for (const V& item : x->items) (*this)(item);
                    } else {
                        w.map_header(static_cast<std::uint32_t>(x->entries.size()));
                        flush(w);
                        for (const auto& [k, val] : x->entries) {
                            (*this)(k);
                            (*this)(val);
                        }
                    }
                },
                v.v);
            flush(w);
        }
    };
    Emit{out}(value);
    return out;
}

inline std::vector<std::uint8_t> hex_bytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    int hi = -1;
    for (char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

}  // namespace nv::test
