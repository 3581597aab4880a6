#include "GameTick.h"

void gameTick(double dt, PacketHandler* packetHandler) {
    (void)dt;
    (void)packetHandler;
}
