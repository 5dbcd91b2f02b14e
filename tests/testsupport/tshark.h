#pragma once
// tshark prints "Capturing on ..." before its capture child has opened the interface; packets sent
// between the two are lost. This line comes once the child is capturing.
namespace nv::test {
inline constexpr const char* kTsharkCapturing = "Capture started.";
}  // namespace nv::test
