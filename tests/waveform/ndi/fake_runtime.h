#pragma once
// The fake NDI runtime (tests/tools/fake_ndi) for the sender's tests, logging into a private
// folder; the environment is restored afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "tools/fake_ndi/fake_ndi_log.h"

namespace nv::waveform::ndi {

class FakeRuntime {
public:
    FakeRuntime() {
        setenv("NEMBRA_NDI_LIBRARY", NV_FAKE_NDI, 1);
        setenv("FAKE_NDI_LOG", log_path().c_str(), 1);
    }
    ~FakeRuntime() {
        for (const char* name : {"NEMBRA_NDI_LIBRARY", "FAKE_NDI_LOG", "FAKE_NDI_FAIL_CREATE", "NEMBRA_NDI_RGBA"})
            unsetenv(name);
    }
    std::filesystem::path log_path() const { return dir_ / "ndi.log"; }
    std::vector<std::string> lines() const { return nv::test::read_lines(log_path()); }
    std::vector<std::string> frames() const { return nv::test::frames_of(lines()); }

private:
    nv::test::TempDir dir_;
};

}  // namespace nv::waveform::ndi
