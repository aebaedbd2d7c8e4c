// Files a change writes before they take their place or go: a new archive
// until it is complete, split volumes being laid out, staged items, saved
// bytes of a stream's commit, a repair's data.
//
// They are made in the folder of the file they are for (its real file, links
// resolved), under ".kelvane-tmp-<tag>-<random>.<kind>", where the tag comes
// from that file's name: created new (never through a link), held against
// other openers for as long as they are open. A process that dies leaves them
// behind; the next change of the same file removes this user's that nobody
// holds, and only those.
#pragma once

#include <memory>

#include "platform/Stream.h"
#include "platform/Types.h"

namespace kelvane {

// Creates a staging file of Kind for Target and opens it alone. Private gives
// mode 0600 (saved bytes, staged data); otherwise the file is made as any new
// file, for what becomes the user's own file. Raises EFCreateError.
std::unique_ptr<TFileStream> CreateStagingFile(const UString& Target, const UString& Kind,
                                               bool Private);

// Creates a file new beside Target, under a staging name, to take Target's
// place once it is whole. For a folder the caller has checked: no links are
// resolved, and nothing is held, as for any file extracted new. Raises
// EFCreateError.
std::unique_ptr<TFileStream> CreateReplacementFile(const UString& Target);

// Removes this user's staging files of Target that no process holds open.
void RemoveStaleStagingFiles(const UString& Target);

}  // namespace kelvane
