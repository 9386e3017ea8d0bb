// Process entry: runs the application and nothing else.
#include "app/run_app.hpp"

int main(int argc, char** argv) { return vt::app::run_app(argc, argv); }
