#pragma once
// The windows were drawn for Tahoma and MS Sans Serif at 8 pt. Windows has
// both. Debian's fonts-wine ships faces with the same metrics, but in a folder
// of Wine's own that the system's font search does not look into; without
// them the font search stands in a much wider face and captions are cut off.
// This finds those files so that the program can register them itself.

#include <string>
#include <vector>

namespace quva::schriften {

// The font files of the stand-in faces that exist in the system's usual
// places, each path once, in search order. Empty on Windows, whose own fonts
// are used, and where none is installed.
std::vector<std::string> fensterschrift_dateien();

// The same search in the given folders, first folder first.
std::vector<std::string> fensterschrift_dateien(const std::vector<std::string>& ordner);

}  // namespace quva::schriften
