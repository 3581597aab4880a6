/*
 * Keeps console commands in a static queue that any thread can push to under a static mutex. The
 * caller of executeCommands drains that queue and answers each command on `out`, using the player
 * and projectile lists passed in and the game singletons. Short and long command names run the
 * same action, and any other text prints "unknown command".
 */
#include "CommandQueue.h"

#include "General.h"
#include "Logger.h"
#include "Player.h"

#include <sstream>
#include <utility>

std::deque<std::string> CommandQueue::buf;
std::mutex CommandQueue::mutex;

namespace {

// A null list means no object of that type was ever attached, and it counts as 0.
std::size_t sizeOf(const TransformList* list) {
    return list ? list->size() : 0;
}

// The header and the TCP and UDP lines of a traffic table, "up" being sent by
// the server and "down" received.
template <typename Format> void writeTable(std::ostream& out, const float* rates, Format format) {
    out << "Type - up - down" << std::endl;
    out << "TCP - " << format(rates[TCP_SENT]) << " - " << format(rates[TCP_RECEIVED]) << std::endl;
    out << "UDP - " << format(rates[UDP_SENT]) << " - " << format(rates[UDP_RECEIVED]) << std::endl;
}

} // namespace

void CommandQueue::push(std::string command) {
    std::lock_guard<std::mutex> lock(mutex);
    buf.push_back(std::move(command));
}

bool CommandQueue::pop(std::string& command) {
    std::lock_guard<std::mutex> lock(mutex);
    if (buf.empty()) {
        return false;
    }
    // Commands are taken from the back, so the newest runs first: pushing "pl" then "sh" runs "sh"
    // first.
    command = std::move(buf.back());
    buf.pop_back();
    return true;
}

std::string CommandQueue::writeOutBandwidth(float bytesPerSecond, bool) {
    const char* unit = "B";
    float shown = bytesPerSecond;
    // Each threshold overrides the last, so the largest matching unit wins. Example: 2048 shows as
    // 2KB, and 3,000,000 as about 2.86MB. The bool parameter is unused.
    if (bytesPerSecond >= 1024.0f) {
        shown = bytesPerSecond * (1.0f / 1024.0f);
        unit = "KB";
    }
    if (bytesPerSecond >= 1048576.0f) {
        shown = bytesPerSecond * (1.0f / 1048576.0f);
        unit = "MB";
    }
    if (bytesPerSecond >= 1073741824.0f) {
        shown = bytesPerSecond * (1.0f / 1073741824.0f);
        unit = "GB";
    }
    std::ostringstream text;
    // Default stream formatting gives six significant digits.
    text << static_cast<double>(shown) << unit;
    return text.str();
}

void CommandQueue::executeCommand(const std::string& command, const TransformList* players,
                                  const TransformList* projectiles, std::ostream& out) {
    if (command == "players" || command == "pl") {
        out << sizeOf(players) << std::endl;
    } else if (command == "shots" || command == "sh") {
        out << sizeOf(projectiles) << std::endl;
    } else if (command == "score" || command == "sc") {
        General* general = General::getInstance();
        out << general->redTeamScore << " - " << general->blueTeamScore << std::endl;
    } else if (command == "bandwidth" || command == "bw") {
        writeTable(out, Logger::getInstance()->bytesPerSecond,
                   [](float rate) { return writeOutBandwidth(rate, true); });
    } else if (command == "packages" || command == "pk") {
        writeTable(out, Logger::getInstance()->packagesPerSecond,
                   [](float rate) { return static_cast<double>(rate); });
    } else if (command == "reset all" || command == "ra") {
        // Entries are cast to Player unchecked, so the players list must hold only Player objects.
        // A null list does nothing.
        if (players) {
            for (Transform* player : *players) {
                static_cast<Player*>(player)->reset(true);
            }
        }
    } else {
        out << "unknown command" << std::endl;
    }
}

void CommandQueue::executeCommands(const TransformList* players, const TransformList* projectiles,
                                   std::ostream& out) {
    std::string command;
    // Runs until the queue is empty, including commands pushed while the drain is running.
    while (pop(command)) {
        executeCommand(command, players, projectiles, out);
    }
}
