// Bitmaps read from files for painting a scene another process computed: module resources from
// the .gau files a scene names, and panel backgrounds from their BMP files. Each is read once.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "host/loading/module_resources.h"
#include "host/base/result.h"
#include "host/base/image.h"
#include "host/scene/panel_scene.h"

namespace pp {

// A panel background: a BMP file of 8 or 24 bits per pixel, the two kinds the simulator reads.
Result<Image> read_background(const std::string& path);

// Every bitmap a panel window may draw, read from the files its scene names: the background and
// every BITMAP resource of each gauge's module (the states not shown now included: a lamp's lit
// picture, the gear window's stripes). One at a time, none kept; a file that cannot be read is
// passed over. For a palette that must hold the colours still to come.
void for_each_window_bitmap(const PanelScene& scene, const std::function<void(const Image&)>& visit);

class BitmapFiles {
 public:
  // The bitmap, or null with the reason kept in error().
  const Image* find(const BitmapKey& key);
  const std::string& error() const { return error_; }

 private:
  std::map<std::string, ModuleResources> modules_;
  std::map<BitmapKey, Image> images_;
  std::string error_;
};

}  // namespace pp
