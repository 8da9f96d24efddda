// SPDX-License-Identifier: BSD-2-Clause
// Admission to the library-wide exports, which share one decoder and one
// playback: while a thread is inside one, another thread entering any of
// them is refused (the export returns its "busy" or failure result), and
// the thread inside may enter again (from the message or pump hook it
// calls). FETCHMOREAUDIO, called on the device's thread, takes no entry.
#pragma once

namespace quarvel {

class LibraryEntry {
  public:
    LibraryEntry();
    ~LibraryEntry();
    LibraryEntry(const LibraryEntry&) = delete;
    LibraryEntry& operator=(const LibraryEntry&) = delete;

    // False when another thread is inside the library: do nothing.
    bool admitted() const { return admitted_; }

  private:
    bool admitted_;
};

}  // namespace quarvel
