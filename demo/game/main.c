// The demo game: catch the falling stars.
//
// The title picture comes into focus from a blur and ripples for a moment,
// then becomes the background; the paddle and the stars are sprites redrawn
// each frame over it; a cube turns in the top right corner; a short tune
// (game\music.mid, written by tools/mkmusic) loops in the background. Left
// and Right (or the mouse) move the paddle, Escape ends the game, and so do
// ten missed stars.

#include "builtins.h"

#define SCREEN_W 640
#define SCREEN_H 480
#define PADDLE_W 64
#define PADDLE_Y 440
#define STAR_SIZE 12
#define STARS 6
#define MAX_MISSED 10

#define VK_ESCAPE 27
#define VK_LEFT 37
#define VK_RIGHT 39

// Sprite record words: x and y of its place on the page.
#define SP_X 4
#define SP_Y 5

// The cube is drawn into a plane of its own, copied to the page each frame.
#define CUBE_PLANE 4
#define CUBE_SIZE 96

// The title's ripple: a warp effect that redraws the title into the page
// through a ripple's height field, with a drop every few frames.
#define RIPPLE_SLOT 0
#define RIPPLE_FRAMES 90
#define RIPPLE_DROP_EVERY 15

int *stars[STARS];
int speed[STARS];

int cube;
float cube_place[3];
float cube_turn[3];
// The light record: three colour channels, then the kind (0: a direction).
float sun[4];

// Loads the cube, gives each of its six sides a colour and sets up the
// camera in front of it. 3-D colours are blue, green, red.
void setup_cube()
{
	int look[3];
	float origin[3];
	int side;
	int colours[6];

	colours[0] = 0x3060E0; colours[1] = 0xE06030; colours[2] = 0x40C060;
	colours[3] = 0xE0C040; colours[4] = 0xC040C0; colours[5] = 0x40D0E0;
	galloc(CUBE_PLANE, CUBE_SIZE, CUBE_SIZE, 32);
	p3d_init(CUBE_PLANE, 110.0, 0.5, 0.0);
	cube = p3d_load("game\\cube.p3d");
	look[1] = 0;
	look[2] = 0;
	for (side = 0; side < 6; side++) {
		look[0] = colours[side];
		p3d_material(cube, side, look);
	}
	origin[0] = 0.0; origin[1] = 0.0; origin[2] = 0.0;
	p3d_view(origin, origin);
	cube_place[0] = 0.0; cube_place[1] = 0.0; cube_place[2] = 4.5;
	cube_turn[2] = 0.6;
	sun[0] = 0.9; sun[1] = 0.9; sun[2] = 0.9; sun[3] = 0.0;
}

// Turns the cube a little, draws it and copies it to the top right corner.
void draw_cube()
{
	cube_turn[0] = cube_turn[0] + 0.021;
	cube_turn[1] = cube_turn[1] + 0.033;
	gclear(CUBE_PLANE, 0, 0x202040);
	p3d_clear();
	p3d_env(0.3, 0.3, 0.3);
	p3d_light(sun, 0.5, 0.4, 0.0);
	p3d_setobj(cube, cube_place, cube_turn);
	p3d_render();
	gcopy(0, SCREEN_W - CUBE_SIZE - 8, 8, CUBE_PLANE, 0, 0);
}

// Ripples the title on the page for RIPPLE_FRAMES frames, then puts it back
// still. A drop at a negative position falls at a random place.
void ripple_title()
{
	int frame;

	if (!ef_init(RIPPLE_SLOT, 0, 0, 1, 0))
		return;
	ef_blob(RIPPLE_SLOT, SCREEN_W / 2, SCREEN_H / 2, 64, 900);
	for (frame = 0; frame < RIPPLE_FRAMES; frame++) {
		if (frame % RIPPLE_DROP_EVERY == RIPPLE_DROP_EVERY - 1)
			ef_blob(RIPPLE_SLOT, -1, -1, 40, 600);
		ef_water(RIPPLE_SLOT);
		update(0);
		sleep(16);
	}
	ef_free(RIPPLE_SLOT);
	gcopy(0, 0, 0, 1, 0, 0);
}

// Puts star i back above the top of the screen at a new column and speed.
void drop(int i)
{
	int *s;
	s = stars[i];
	s[SP_X] = rand() % (SCREEN_W - STAR_SIZE);
	s[SP_Y] = -STAR_SIZE - rand() % 240;
	speed[i] = 3 + rand() % 4;
}

// The title comes into focus: blurred along its rows, less each frame,
// then drawn sharp.
void focus_title()
{
	int radius;
	for (radius = 24; radius > 0; radius -= 3) {
		blur(0, 0, 0, 1, 0, radius);
		update(0);
		sleep(16);
	}
	gcopy(0, 0, 0, 1, 0, 0);
}

// The score line at the top left, on a box of its own.
void show_score(int score, int missed)
{
	int box[4];
	box[0] = 8; box[1] = 8; box[2] = 232; box[3] = 30;
	gclear(0, box, 0x202040);
	gtextf(0, 14, 12, 0xFFFFFF, "score %d   missed %d/%d", score, missed, MAX_MISSED);
}

int main()
{
	char keys[256];
	int point[4];
	int *paddle;
	int i, x, score, missed, lastMouse;

	// Plane 1: the background; planes 2 and 3: the paddle and a star.
	gload(1, "game\\title.png");
	galloc(2, PADDLE_W, 12, 32);
	gclear(2, 0, 0xFFE070);
	galloc(3, STAR_SIZE, STAR_SIZE, 32);
	gclear(3, 0, 0xFFFFFF);
	focus_title();
	ripple_title();
	sp_setbg(1);
	setup_cube();

	// The music loops until the game ends.
	midi_load("game\\music.mid");
	midi_repeat(1);
	midi_play(0);

	x = (SCREEN_W - PADDLE_W) / 2;
	paddle = sp_set(0, 2, x, PADDLE_Y, 2, 0, 0);
	for (i = 0; i < STARS; i++) {
		stars[i] = sp_set(1, 2, 0, 0, 3, 0, 0);
		drop(i);
	}
	score = 0;
	missed = 0;
	getpoint(point);
	lastMouse = point[0];

	while (missed < MAX_MISSED) {
		if (getkey(keys)) {
			if (keys[VK_ESCAPE] & 128)
				break;
			if (keys[VK_LEFT] & 128)
				x -= 8;
			if (keys[VK_RIGHT] & 128)
				x += 8;
		}
		// The mouse moves the paddle too, when it moves.
		getpoint(point);
		if (point[0] != lastMouse) {
			x = point[0] - PADDLE_W / 2;
			lastMouse = point[0];
		}
		if (x < 0)
			x = 0;
		if (x > SCREEN_W - PADDLE_W)
			x = SCREEN_W - PADDLE_W;
		paddle[SP_X] = x;

		for (i = 0; i < STARS; i++) {
			int *s;
			s = stars[i];
			s[SP_Y] += speed[i];
			if (s[SP_Y] + STAR_SIZE >= PADDLE_Y && s[SP_Y] < PADDLE_Y + 12 &&
			    s[SP_X] + STAR_SIZE > x && s[SP_X] < x + PADDLE_W) {
				score++;
				drop(i);
			} else if (s[SP_Y] >= SCREEN_H) {
				missed++;
				drop(i);
			}
		}
		sp_draw(-1, 0);
		draw_cube();
		show_score(score, missed);
		update(0);
		sleep(16);
	}

	gtextf(0, 230, 220, 0xFFFFFF, "GAME OVER - score %d", score);
	update(0);
	midi_stop(0);
	sleep(1500);
	exit();
	return 0;
}
