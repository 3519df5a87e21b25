// `kelvorn --check`: which of the files the menu works with are in the
// working folder and usable, and which printer ports are mapped and ready.
#pragma once

#include <filesystem>
#include <string>

#include "platform/print/printer.h"

namespace kv {

struct FolderCheckPlaces {
  std::filesystem::path dir = ".";                 // the working folder
  const char* path_env = nullptr;                  // PATH, for the style file and MXPURGE
  std::filesystem::path installed_style;           // the style file installed with the program
  Environment environment = ProcessEnvironment();  // the printer ports' settings
};

struct FolderCheck {
  std::string report;     // one line for each file and port, then the verdict
  bool complete = false;  // everything the menu needs is there (printers aside)
};

// Reads, creates and changes nothing; no printer is written to.
FolderCheck CheckFolder(const FolderCheckPlaces& places);

}  // namespace kv
