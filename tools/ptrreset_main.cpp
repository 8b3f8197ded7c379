#include "platform/runtime_exit.h"
#include "reset/reset_driver.h"

int main() { return platform::RunProgram(reset::RunReset); }
