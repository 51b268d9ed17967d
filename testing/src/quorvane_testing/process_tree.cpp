/*
 * Rebuilds the process tree from /proc: the numeric directory names are the processes, the stat
 * file of each names its parent, and descendants_of joins the two by walking upwards from every
 * process. The processes are read one after another, so the result is no snapshot, and one that
 * starts or ends meanwhile may be missed.
 */
#include "quorvane_testing/process_tree.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include "quorvane_testing/files.hpp"

namespace quorvane_testing {

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
            pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return pids;
}

pid_t parent_of(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself contain spaces or a ")", so the last
    // one counts: "12 (a) b) S 7" leaves "S 7", state and parent.
    const auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= stat.size()) {
        return -1;
    }
    std::istringstream rest(stat.substr(close_paren + 2));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

std::vector<pid_t> descendants_of(pid_t pid) {
    std::map<pid_t, pid_t> parents;
    for (pid_t each : all_pids()) {
        parents[each] = parent_of(each);
    }
    std::vector<pid_t> found;
    for (const auto& [each, parent] : parents) {
        // With parents 30 -> 20 -> 10, a search for 10 finds both 20 and 30. The walk ends at init
        // (1), at 0, or at a parent that was not listed.
        for (pid_t up = parent; up > 1; up = parents.contains(up) ? parents[up] : -1) {
            if (up == pid) {
                found.push_back(each);
                break;
            }
        }
    }
    return found;
}

}  // namespace quorvane_testing
