// The binding's state rules that hold without any library: shut-down from the
// empty state, twice, and the device label. Start-up against the real and the
// fake libraries is covered end to end in tests/e2e/test_neural.py.
#include "neural/onnx_binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void expect_empty(const char* when) {
  EXPECT_EQ(nullptr, g_ort.dll) << when;
  EXPECT_EQ(nullptr, g_ort.api) << when;
  EXPECT_EQ(nullptr, g_ort.env) << when;
  EXPECT_EQ(nullptr, g_ort.opts) << when;
  EXPECT_EQ(nullptr, g_ort.session) << when;
  EXPECT_EQ(nullptr, g_ort.mem_info) << when;
  EXPECT_EQ(nullptr, g_ort.alloc) << when;
  EXPECT_FALSE(g_ort.ready) << when;
  EXPECT_FALSE(g_ort.dml) << when;
  EXPECT_TRUE(g_ort.ids_name.empty()) << when;
  EXPECT_TRUE(g_ort.mask_name.empty()) << when;
  EXPECT_TRUE(g_ort.out_name.empty()) << when;
}

TEST(OnnxShutdown, WithoutInitAndTwiceStaysEmpty) {
  expect_empty("before any call");
  onnx_shutdown();
  expect_empty("after the first shut-down");
  onnx_shutdown();
  expect_empty("after the second shut-down");
}

// Without an API table nothing can be released through it, but the names and
// flags of a half-built record must still be cleared.
TEST(OnnxShutdown, ClearsAHalfBuiltRecordWithoutATable) {
  g_ort.ready = true;
  g_ort.dml = true;
  g_ort.ids_name = "input_ids";
  g_ort.mask_name = "attention_mask";
  g_ort.out_name = "logits";
  onnx_shutdown();
  expect_empty("after shutting down a half-built record");
}

TEST(DeviceLabel, Texts) {
  struct Row {
    bool dml;
    uint32_t gpu_index;
    const char* want;
  };
  const Row rows[] = {
      {false, 0, "CPU"},
      {false, 7, "CPU"},
      {true, 0, "DirectML adapter 0"},
      {true, 1024, "DirectML adapter 1024"},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(row.want, device_label(row.dml, row.gpu_index).text) << "dml=" << row.dml << " gpu=" << row.gpu_index;
  }
}

#ifndef _WIN32
TEST(Widen, PathsPassThroughUnchanged) {
  const char* path = "mod\xC3\xA8le/d\xC3\xA9j\xC3\xA0.onnx";
  EXPECT_STREQ(path, widen(path));
}
#else
TEST(Widen, PathsBecomeUtf16) {
  EXPECT_EQ(std::wstring(L"mod\u00e8le/d\u00e9j\u00e0.onnx"),
            std::wstring(widen("mod\xC3\xA8le/d\xC3\xA9j\xC3\xA0.onnx")));
}
#endif

}  // namespace
