// A simulated device's settings and data, by area. Tests read and change
// it under Device::LockState().
#pragma once

#include "sim/alerts.h"
#include "sim/dialup.h"
#include "sim/dio.h"
#include "sim/identity.h"
#include "sim/network.h"
#include "sim/opmode.h"
#include "sim/serial.h"
#include "sim/time.h"
#include "sim/transfer.h"

namespace darvsim {

struct State {
  IdentityState identity;
  TimeState time;
  NetworkState network;
  AlertsState alerts;
  SerialState serial;
  OpModeState opmode;
  DioState dio;
  DialupState dialup;
  TransferState transfer;
};

}  // namespace darvsim
