/* A tab-indented declaration initialised by a call, never assigned again. */
static int next(int step)
{
	return step + 1;
}

int main(void)
{
	int tabbed = next(1);
	return tabbed;
}
