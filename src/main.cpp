// Process entry: runs the application and nothing else.
#include "platform/gui/app.hpp"

int main(int argc, char** argv) { return vt::gui::run_app(argc, argv); }
