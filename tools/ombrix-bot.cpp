// Headless bots for load tests and for trying a server out: each bot joins,
// flies a slow turning course with its forward booster and fires now and then.
#include "CommandLine.h"
#include "HeadlessClient.h"
#include "Quaternion.h"
#include "Vector3.h"

#include <boost/program_options.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace po = boost::program_options;

namespace {

// Bit masks for the boostersOn field of each client update: kForward is set on every update, and
// kFire is added only when a random draw falls below the fire chance.
constexpr uint32_t kForward = 0x1;
constexpr uint32_t kFire = 0x40000000;

// State of one bot between steps; HeadlessClient has a deleted copy and no move, so each bot holds
// it through a pointer.
struct Bot {
    std::unique_ptr<HeadlessClient> client;
    uint64_t id = 0;
    bool blueTeam = false;
    float yaw = 0;  // degrees, turned a little every step
    // Drawn as (unit - 0.5) * 60, which is in [-30, 30); at 30 deg/s and 20 updates per second the
    // bot turns 1.5 degrees per update.
    float turn = 0; // degrees per second
    size_t tcpMessages = 0;
    size_t udpMessages = 0;
    // Stays 100 until an ObjectInfo about this bot's own id with player data arrives.
    float health = 100;
    int32_t score = 0;
};

// Keeps the latest own state and counts what arrived; the client's list is
// emptied so a long run does not grow without bound.
void drain(Bot& bot) {
    // Works on a copy of the list; counts per transport cover every message type, not only
    // ObjectInfo.
    for (const auto& received : bot.client->messages()) {
        if (received.transport == HeadlessClient::Transport::tcp) {
            ++bot.tcpMessages;
        } else {
            ++bot.udpMessages;
        }
        if (received.type == MessageTypes::OBJECT_INFO) {
            const auto& info = received.as<Ombrix::ObjectInfo>();
            if (info.id() == bot.id && info.has_playerdata()) {
                bot.health = info.playerdata().health();
                // Score is optional in the message, so an update without it keeps the last known
                // score.
                if (info.playerdata().has_score()) {
                    bot.score = info.playerdata().score();
                }
            }
        }
    }
    bot.client->clearMessages();
}

} // namespace

int main(int argc, char* argv[]) {
    std::string host = "127.0.0.1";
    int port = 21042;
    int bots = 4;
    double seconds = 30;
    double rate = 20;
    double fireChance = 0.2;
    std::string localAddress = "0.0.0.0";

    po::options_description desc("Allowed options", 80);
    desc.add_options()("help", "produce help message")(
        "host", po::value<std::string>(&host)->default_value(host),
        "server address")("port", po::value<int>(&port)->default_value(port), "server port")(
        "bots", po::value<int>(&bots)->default_value(bots), "number of bots")(
        "seconds", po::value<double>(&seconds)->default_value(seconds), "how long to play")(
        "rate", po::value<double>(&rate)->default_value(rate), "client updates per second")(
        "fire", po::value<double>(&fireChance)->default_value(fireChance),
        "chance per update that a bot pulls the trigger")(
        "local-address", po::value<std::string>(&localAddress)->default_value(localAddress),
        "local address of the bots' UDP sockets");
    po::variables_map vm;
    // A non-negative status, such as after help or a parse error, ends the program with that code;
    // a negative one means run.
    int status = CommandLine::parse(argc, argv, desc, "ombrix-bot", vm);
    if (status >= 0) {
        return status;
    }
    // Seconds and fire are not checked: seconds <= 0 skips the play loop, fire <= 0 never fires
    // and fire >= 1 fires on every update, since unit draws from [0, 1).
    if (bots < 1 || rate <= 0 || port < 1 || port > 65535) {
        std::cerr << "ombrix-bot: --bots and --rate must be positive, --port 1-65535" << std::endl;
        return 2;
    }

    // A fixed seed gives the same yaws, turns and firing pattern on each run with the same
    // options.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Bots join one after another; the first failure returns 1 and the clients made so far are
    // destroyed with the vector.
    std::vector<Bot> fleet(static_cast<size_t>(bots));
    for (size_t i = 0; i < fleet.size(); ++i) {
        Bot& bot = fleet[i];
        HeadlessClient::Options options;
        options.udpLocalAddress = localAddress;
        bot.client = std::make_unique<HeadlessClient>(options);
        try {
            bot.client->connect(host, static_cast<unsigned short>(port));
        } catch (const std::exception& e) {
            std::cerr << "ombrix-bot: bot " << i + 1 << " could not connect: " << e.what()
                      << std::endl;
            return 1;
        }
        if (!bot.client->waitForWelcome(std::chrono::seconds(5))) {
            std::cerr << "ombrix-bot: bot " << i + 1 << " got no welcome" << std::endl;
            return 1;
        }
        // waitForWelcome returned true, so the optional holds a value.
        Ombrix::Welcome welcome = *bot.client->welcome();
        bot.id = welcome.id();
        bot.blueTeam = welcome.playerdata().blueteam();
        bot.yaw = unit(random) * 360.0f;
        bot.turn = (unit(random) - 0.5f) * 60.0f;
        std::printf("bot %zu: id 0x%016llx, %s team, qport %u\n", i + 1,
                    static_cast<unsigned long long>(bot.id), bot.blueTeam ? "blue" : "red",
                    welcome.qport());
    }

    // One update per bot per step, e.g. rate 20 gives 0.05 s.
    const auto step = std::chrono::duration<double>(1.0 / rate);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        for (Bot& bot : fleet) {
            bot.yaw += bot.turn * static_cast<float>(step.count());
            Quaternion q = Quaternion::FromEuler(0.0f, bot.yaw, 0.0f);
            uint32_t boosters = kForward;
            if (unit(random) < fireChance) {
                boosters |= kFire;
            }
            bot.client->sendClientUpdate(
                HeadlessClient::makeClientUpdate(q.w, q.x, q.y, q.z, boosters));
            drain(bot);
        }
        // The deadline advances by whole steps from the start rather than from the wake-up time,
        // so send time does not drift the schedule; when a step runs late, sleep_until returns at
        // once and the next step follows immediately.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
        std::this_thread::sleep_until(next);
    }

    int lost = 0;
    for (size_t i = 0; i < fleet.size(); ++i) {
        Bot& bot = fleet[i];
        // Picks up whatever arrived after the last step before reporting.
        drain(bot);
        bool closed = bot.client->tcpClosed();
        // A bool adds 0 or 1, so any bot whose stream the server closed makes the exit status 1.
        lost += closed;
        std::printf("bot %zu: %zu TCP and %zu UDP messages, health %.2f, score %d%s\n", i + 1,
                    bot.tcpMessages, bot.udpMessages, bot.health, bot.score,
                    closed ? ", connection closed by the server" : "");
        bot.client->disconnect();
    }
    return lost == 0 ? 0 : 1;
}
