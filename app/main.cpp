// The executable is thin: everything lives in the libraries.
int RunApplication(int argc, char** argv);

int main(int argc, char** argv) { return RunApplication(argc, argv); }
