#pragma once
// The private folder of this user that holds the working copies, and the
// clean-up of working copies left behind by instances that ended abnormally.
//
// Each running instance holds an exclusive lock on "velmora-{pid}.lock" in the
// folder for as long as it lives. Working copies carry the process id in their
// names, so the files of an instance whose lock can be taken belong to nobody.

#include <sys/types.h>

#include <filesystem>

#include <velmora_session/error.hpp>

namespace velmora_session {

/// Where working copies live: "$XDG_RUNTIME_DIR/velmora" when that variable
/// names an absolute folder, else "velmora-{uid}" in the system's temporary folder.
SessionResult<std::filesystem::path> working_folder_path();

/// Creates `folder` with mode 0700, or accepts it when it already exists as a
/// real folder (not a link) of this user, narrowing its mode to 0700. A folder
/// of another user, a link or a file in its place is refused.
SessionResult<void> make_private_folder(const std::filesystem::path& folder);

/// The working-copy folder, made private. The first successful call in a
/// process also takes this process's lock and removes what earlier instances
/// left behind (remove_abandoned_working_copies); call it once at start-up.
SessionResult<std::filesystem::path> working_folder();

/// Removes, in `folder`, the working copies (and their temporary siblings and
/// lock file) of every other process id whose lock no running process holds; a
/// process id without a lock file counts only when no such process runs.
/// Never touches the files of a running instance.
void remove_abandoned_working_copies(const std::filesystem::path& folder);

}  // namespace velmora_session
