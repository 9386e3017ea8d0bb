// Process entry: hands over to the running instance, or loads and runs the
// application.
#include "app/launch.hpp"

int main(int argc, char** argv) { return vt::app::launch(argc, argv); }
