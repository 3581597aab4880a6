// Process entry of the Ombrix game server: options, start-up order, the game
// tick and the operator command queue.
#include "CommandLine.h"
#include "ConsoleReader.h"
#include "Debug.h"
#include "GameTick.h"
#include "General.h"
#include "Helpers.h"
#include "Logger.h"
#include "OmbrixEntryPoint.h"
#include "PacketHandler.h"
#include "PacketSender.h"
#include "SceneGraph.h"
#include "SceneObjectFactory.h"
#include "Timer.h"

#include <boost/asio.hpp>
#include <boost/program_options.hpp>
#include <boost/thread/thread.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace po = boost::program_options;

boost::asio::io_service service;
Timer timer; // constructed before main: the first tick's dt covers start-up
PacketHandler* packetHandler = nullptr; // created by main, never freed

namespace {

void mainLoop() {
    gameTick(timer.getTimeDiff(), packetHandler);
}

void logToFile() {
    Logger::getInstance()->writeMeasurementToFile();
}

void timeout(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) {
        return;
    }
    DebugPrint("Timelimit expired\n");
    std::cout.flush();
    fflush(stdout);
    // The main thread may be inside a tick: end without running destructors
    // of objects it is using.
    std::_Exit(0);
}

void runIOService() {
    service.run();
}

} // namespace

int main(int argc, char* argv[]) {
    // Line-buffered so every finished console line reaches a pipe or a
    // supervisor's log at once, even when the process ends by a signal.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    int port = 21042;
    int serverId = 1;
    int spawnType = 0;
    int timelimit = 0;
    std::string stats = "log.csv";
    bool log = false;

    po::options_description desc("Allowed options", 80);
    desc.add_options()("help", "produce help message")(
        "port", po::value<int>(&port)->default_value(21042), "set game server port")(
        "server-id", po::value<int>(&serverId)->default_value(1),
        "game server id")("spawnType", po::value<int>(&spawnType)->default_value(0),
                          "game spawn type 0:plane 1:even 2:point")(
        "timelimit", po::value<int>(&timelimit)->default_value(0),
        "exit after <timelimit> minutes, default (0) is no timeout")(
        "stats", po::value<std::string>(&stats)->default_value("log.csv"),
        "log to this file")("log", po::value<bool>(&log)->default_value(false), "enable logging");

    po::variables_map vm;
    int status = CommandLine::parse(argc, argv, desc, "ombrix-server", vm);
    if (status >= 0) {
        return status;
    }

    Logger::getInstance()->setFileToWriteTo(stats);
    General::getInstance()->spawnType = spawnType;
    OmbrixEntryPoint entryPoint;
    entryPoint.init();
    PacketSender::getInstance()->init(service);
    SceneObjectFactory::getInstance()->init(serverId);

    boost::asio::deadline_timer timelimitTimer(service);
    try {
        packetHandler = new PacketHandler(&service, PacketSender::getInstance(),
                                          SceneGraph::getInstance(), port, port);
        if (timelimit >= 1) {
            DebugPrint("Timelimit is %d minute(s)\n", timelimit);
            timelimitTimer.expires_from_now(boost::posix_time::minutes(timelimit));
            timelimitTimer.async_wait(timeout);
        }
    } catch (const boost::system::system_error& e) {
        DebugPrint("Could not start PacketHandler: %s (%d). Exiting..\n",
                   e.code().message().c_str(), e.code().value());
        return 1;
    }

    auto ioThread = std::make_unique<boost::thread>(runIOService);
    ConsoleReader::start();

    Helpers::registerMainLoopFunction(mainLoop, 30.0f);
    if (log) {
        Helpers::registerMainLoopFunction(logToFile, 1.0f);
    }
    Helpers::run();

    ioThread->detach();
    ioThread.reset();
    timelimitTimer.cancel();
    return 0;
}
