// The page's files, built into the program: index.html and the bundle of
// xterm.js, its image add-on and the page's own script and style.
#pragma once

#include <string_view>

namespace kv::web {

struct StaticFile {
  std::string_view path;          // "/", "/static/app.js" ...
  std::string_view content_type;  // with its charset where it is text
  std::string_view body;
};

// The file served at `path` ("/" and "/index.html" are the page), or nullptr
// for any other path.
const StaticFile* FindStaticFile(std::string_view path);

}  // namespace kv::web
