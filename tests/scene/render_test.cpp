// Rendering: pure black is transparent, needles turn about their pivot, the picture is a PNG.
#include <gtest/gtest.h>

#include "host/scene/render.h"
#include "host/scene/scene.h"
#include "tests/services/probe.h"

namespace pp::testing {
namespace {

uint32_t alpha(uint32_t argb) { return argb >> 24; }

TEST(Render, BlackIsTransparentAndTheNeedleTurnsAboutItsPivot) {
  PanelHost host;
  auto gauge = load_probe(host, "good");
  ASSERT_TRUE(gauge.ok()) << gauge.error().message;
  ASSERT_TRUE(host.start(gauge.value()).ok());
  host.variables().set(135, 100);  // the table's second row: straight up from (150, 150)
  ASSERT_TRUE(host.update(gauge.value()).ok());
  auto picture = render(build_scene(host, gauge.value()),
                        [&](uint32_t resource) { return host.image(gauge.value(), resource); });
  ASSERT_TRUE(picture.ok()) << picture.error().message;
  const RenderedImage& image = picture.value();
  ASSERT_EQ(image.width, 302);
  ASSERT_EQ(image.height, 302);
  EXPECT_EQ(alpha(image.at(0, 0)), 0u) << "the face's pure black corner";
  // The needle image is 130 long with its pivot at x = 10: its shaft runs up from the pivot.
  const uint32_t on_shaft = image.at(150, 150 - 60);
  EXPECT_EQ(alpha(on_shaft), 255u);
  EXPECT_GT(on_shaft & 0xFF, 200u) << "white needle";
  // Where the needle would lie pointing right, the face shows through: no needle there.
  EXPECT_LT(image.at(150 + 60, 150) & 0xFF, 200u);
  auto png = encode_png(image);
  ASSERT_TRUE(png.ok());
  ASSERT_GT(png.value().size(), 8u);
  EXPECT_EQ(png.value()[1], 'P');
  EXPECT_EQ(png.value()[2], 'N');
}

TEST(Render, RefusesAnUninstalledGauge) {
  Scene empty;
  auto picture = render(empty, [](uint32_t) { return nullptr; });
  ASSERT_FALSE(picture.ok());
  EXPECT_NE(picture.error().message.find("nothing to draw"), std::string::npos);
}

}  // namespace
}  // namespace pp::testing
