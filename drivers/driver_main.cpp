// One label printing driver; the build names it with TG_DRIVER.
#include "drivers/frame.h"

int main(int argc, char** argv) { return tg::run_driver(TG_DRIVER, argc, argv); }
