// The demo game's entry script: waits a few seconds and ends the program.
// The builtins are bound in table order by the #trap lines.

#trap
int jump(char *file);
#trap
int call(char *file);
#trap
int exit();
#trap
int setjmp(int *env);
#trap
int longjmp(int *env, int value);
#trap
int thd_begin(int function, int argument, int suspended, int stack);
#trap
int thd_end(int thread);
#trap
int thd_suspend(int thread);
#trap
int thd_resume(int thread);
#trap
int sleep(int milliseconds);

int main()
{
	sleep(3000);
	exit();
	return 0;
}
