// A whole game, recorded: the seed, the keys and ticks played, and what they must give.
#pragma once

// The record is plain text so that other drivers of the game (the page's tests) can read it
// too: it is what stands between R"record( and )record" below. Lines starting with # are notes,
// except in the board.
//
// seed N       the seed the run gets after NewGame, which itself draws from the start state
// script       then one line per piece until "end": each word is a run of messages, L R U D
//              for the arrow keys and t for a timer tick, "*N" repeating the run N times
// board        the 20 rows of the board afterwards, '#' filled
// score, speed, dropInterval, x, y   the record's fields afterwards
// pieces       the catalogue index of every falling piece in turn, the first one included
constexpr char KnownGameRecord[] = R"record(
# 480 pieces placed by a simple player; the last one has just come in at row 1.
# Checked by hand: the first two pieces, 6 and 1, come from the generator's start state,
# the third from seed 17: (17 * 214013 + 2531011) >> 16 = 94, and 94 % 7 = 3. Below
# 1000 points the speed is the score's hundreds (211 gives 2), and dropInterval is then
# 100 - 10 * speed.
seed 17
script
t*101
LLLL Dt*18
UL Dt*18
URR Dt*18
UURRRR t*150 Dt*16
ULL Dt*18
UU Dt*17
LL Dt*17
UURR Dt*17
LLLL Dt*17
UURRR Dt*17
UURRRR t*150 Dt*16
U Dt*18
L Dt*17
ULLLL Dt*17
ULLLL Dt*18
R Dt*18
URRR Dt*18
LLL t*150 Dt*17
LLLLL Dt*16
U Dt*18
L Dt*18
LLL Dt*17
RRRR Dt*18
UR Dt*18
L t*150 Dt*17
LLL Dt*17
R Dt*18
UUURRR Dt*18
URRR Dt*18
URRR Dt*16
LLLLL Dt*17
UL t*150 Dt*17
ULLL Dt*17
Dt*17
UL Dt*17
R Dt*17
LL Dt*17
L Dt*15
URRR t*150 Dt*17
LLLLL Dt*17
RRR Dt*17
RRRR Dt*17
ULLLL Dt*17
RRRR Dt*16
LLL Dt*16
R t*150 Dt*16
LLL Dt*15
Dt*17
L Dt*15
UUUR Dt*16
UULLLLL Dt*16
UURRR Dt*16
R t*150 Dt*15
Dt*15
LLLL Dt*16
ULLL Dt*15
URR Dt*15
UUURRRR Dt*14
LLLL Dt*14
UULL t*150 Dt*13
RRR Dt*14
R Dt*14
UL Dt*14
URR Dt*13
U Dt*12
RRR Dt*12
LL t*150 Dt*12
R Dt*11
RR Dt*9
LLLL Dt*13
LLLL Dt*11
RR Dt*7
LLLL Dt*8
LLL t*150 Dt*9
UURRRR Dt*11
UL Dt*11
UULLLLL Dt*9
LL Dt*10
UL Dt*10
RRRR Dt*10
LL t*150 Dt*8
LLL Dt*7
Dt*9
UURRR Dt*9
RRR Dt*10
R Dt*11
UL Dt*10
RR t*150 Dt*8
UL Dt*9
LLL Dt*8
LLLLL Dt*10
RRRR Dt*8
UL Dt*9
RRR Dt*9
UUUL t*150 Dt*7
L Dt*7
LLLLL Dt*8
RRRR Dt*8
RRRR Dt*6
LLL Dt*8
UUR Dt*8
LL t*150 Dt*6
UULLLL Dt*7
UURR Dt*8
Dt*7
RR Dt*7
LLLLL Dt*8
UURRRR Dt*10
UUULLLL t*150 Dt*10
ULLLL Dt*11
Dt*11
URR Dt*11
LL Dt*11
UUURRR Dt*11
ULLLL Dt*12
UUUL t*150 Dt*10
UUURRRR Dt*12
LLL Dt*13
RR Dt*13
UURRR Dt*12
L Dt*13
ULLLLL Dt*12
URRR t*150 Dt*11
URRR Dt*11
R Dt*12
Dt*12
LLL Dt*12
UUULLLL Dt*12
L Dt*12
ULLL t*150 Dt*11
UULLLLL Dt*11
UUUR Dt*12
UR Dt*11
RRR Dt*11
UUL Dt*12
UUULL Dt*12
RRRR t*150 Dt*12
ULLLLL Dt*13
UU Dt*14
RRRR Dt*16
URR Dt*16
ULL Dt*16
R Dt*17
RRRR t*150 Dt*16
ULLL Dt*16
RRRR Dt*16
RRRR Dt*14
UULLLLL Dt*17
U Dt*17
UUULLLL Dt*16
ULL t*150 Dt*15
UUUR Dt*16
UURR Dt*17
ULLL Dt*18
L Dt*17
URRR Dt*16
ULL Dt*16
R t*150 Dt*15
LLLL Dt*17
UULLLLL Dt*16
Dt*16
LLL Dt*16
LL Dt*15
UR Dt*16
RRRR t*150 Dt*15
RR Dt*15
UUULLLL Dt*16
U Dt*16
RRRR Dt*16
UURRR Dt*16
UULLL Dt*16
URRR t*150 Dt*13
LLLLL Dt*16
U Dt*17
LLL Dt*17
UUUR Dt*16
LLLL Dt*17
L Dt*16
LL t*150 Dt*16
URRR Dt*17
U Dt*16
UUURRR Dt*17
LLLL Dt*16
R Dt*17
Dt*17
URRR t*150 Dt*16
RR Dt*17
R Dt*15
RRRR Dt*15
LL Dt*17
RR Dt*14
ULLLLL Dt*16
RRR t*150 Dt*13
URR Dt*12
UUURR Dt*11
UULLL Dt*16
UUL Dt*15
URR Dt*11
RR Dt*9
LL t*150 Dt*15
RRRR Dt*15
RRRR Dt*12
LLLL Dt*15
Dt*14
LL Dt*15
RRRR Dt*10
L t*150 Dt*12
LLLL Dt*14
UUULLL Dt*13
UUUL Dt*13
LL Dt*12
URR Dt*10
UUUL Dt*10
RRRR t*150 Dt*8
RR Dt*9
LLLLL Dt*14
LLLL Dt*13
UUURRR Dt*8
LLLL Dt*11
UULLL Dt*10
UU t*150 Dt*8
L Dt*10
UUULLLL Dt*10
LLLLL Dt*9
Dt*10
UUULLL Dt*11
ULLLL Dt*10
RRRR t*150 Dt*10
R Dt*10
LL Dt*9
UURR Dt*10
RRRR Dt*10
URR Dt*10
Dt*14
UUU t*150 Dt*13
ULLLL Dt*15
UL Dt*15
UULLLL Dt*15
URR Dt*16
RRR Dt*15
LLLL Dt*14
LL t*150 Dt*14
Dt*14
LLLL Dt*12
RRR Dt*12
LLLL Dt*10
UUR Dt*13
Dt*11
LL t*150 Dt*12
LL Dt*11
RRRR Dt*15
LL Dt*12
UURRRR Dt*14
R Dt*14
L Dt*14
UURR t*150 Dt*13
UUURRRR Dt*15
UU Dt*15
RRRR Dt*15
ULLLL Dt*16
LLL Dt*15
UR Dt*15
UULLLLL t*150 Dt*13
UUUL Dt*15
RRRR Dt*14
ULL Dt*15
RRR Dt*15
UR Dt*15
R Dt*15
L t*150 Dt*13
LLL Dt*15
Dt*13
UURR Dt*15
ULLLLL Dt*15
RRRR Dt*15
LLL Dt*15
RR t*150 Dt*15
LLLL Dt*16
LLLL Dt*14
R Dt*15
UULL Dt*15
RRR Dt*15
UURRRR Dt*15
UUUR t*150 Dt*14
L Dt*16
LL Dt*17
LLLLL Dt*17
UULLL Dt*17
UUUR Dt*18
RRRR Dt*17
LLLL t*150 Dt*16
UUU Dt*18
LLL Dt*18
L Dt*18
RR Dt*17
UULL Dt*17
R Dt*18
RRRR t*150 Dt*17
LLLL Dt*17
LLL Dt*17
L Dt*18
R Dt*18
UU Dt*16
UUURRR Dt*17
UUUR t*150 Dt*14
LLL Dt*15
L Dt*14
UUUR Dt*14
LLLLL Dt*17
UUURRRR Dt*15
LLLL Dt*15
UUULL t*150 Dt*14
RRRR Dt*15
R Dt*15
URRR Dt*14
ULLL Dt*14
RR Dt*13
Dt*13
ULLLLL t*150 Dt*12
RRRR Dt*13
ULLLL Dt*14
UL Dt*14
RR Dt*14
U Dt*13
LL Dt*13
LLL t*150 Dt*12
UUURR Dt*13
Dt*13
UULLL Dt*12
UR Dt*12
UUULL Dt*11
RRRR Dt*12
LLLL t*150 Dt*10
UURR Dt*11
RRRR Dt*11
UULLLLL Dt*12
UU Dt*12
LLL Dt*12
URRR Dt*13
LLLL t*150 Dt*11
UULL Dt*12
R Dt*13
UUULLLL Dt*11
Dt*11
URRR Dt*12
UUULL Dt*11
LLLL t*150 Dt*10
UULLL Dt*9
URR Dt*12
RRR Dt*11
ULLLL Dt*8
R Dt*10
UL Dt*9
RRR t*150 Dt*8
RRRR Dt*11
RRRR Dt*11
URR Dt*11
Dt*11
UUULL Dt*11
L Dt*12
LLLL t*150 Dt*12
ULL Dt*12
ULLLL Dt*12
ULLLL Dt*10
UR Dt*13
RRR Dt*12
UUURRRR Dt*11
URR t*150 Dt*10
UL Dt*12
Dt*11
UUURRR Dt*12
ULL Dt*13
UULLLLL Dt*14
ULLL Dt*14
URRR t*150 Dt*13
LLLL Dt*13
UUUR Dt*13
RRR Dt*13
ULLLLL Dt*12
UURRRR Dt*13
L Dt*13
UU t*150 Dt*12
UULLL Dt*13
L Dt*14
R Dt*14
RRR Dt*15
LL Dt*14
LLLL Dt*14
UURRRR t*150 Dt*13
R Dt*14
UURR Dt*13
L Dt*13
ULLLL Dt*13
RRRR Dt*13
ULLLLL Dt*14
UL t*150 Dt*14
UR Dt*15
LLL Dt*14
LL Dt*14
U Dt*14
UURR Dt*14
RRRR Dt*14
t*150 Dt*12
LLLLL Dt*15
LL Dt*15
UUULLLL Dt*15
RRRR Dt*15
RR Dt*16
UUUL Dt*15
UURRRR t*150 Dt*15
LLLL Dt*16
UR Dt*17
UL Dt*16
RRR Dt*16
UR Dt*15
UULLL Dt*16
LL t*150 Dt*14
UUL Dt*14
RRRR Dt*15
LLLLL Dt*16
UR Dt*16
URR Dt*15
UULLLL Dt*16
UL t*150 Dt*14
L Dt*13
RRR Dt*13
RRR Dt*11
L Dt*11
UULLLLL Dt*15
L Dt*9
RRRR t*150 Dt*14
L Dt*9
UULLL Dt*15
RRRR Dt*15
LLLLL Dt*15
R Dt*16
LLL Dt*15
ULLLL t*150 Dt*13
R Dt*16
LLLLL Dt*15
UR Dt*15
URRR Dt*15
UURRRR Dt*15
RR Dt*16
UU t*150 Dt*15
UULLL Dt*16
LL Dt*15
RRRR Dt*16
UURR Dt*16
LLLLL Dt*16
UULLLL Dt*16
UUUL t*150 Dt*15
UU Dt*16
UUURRRR Dt*17
RRR Dt*17
ULL Dt*17
R Dt*16
UUURRRR Dt*15
LLLL t*150 Dt*15
U Dt*16
UULLL Dt*16
UULL Dt*15
RRR Dt*15
LLLLL Dt*16
L Dt*16
R t*150 Dt*16
ULLLL Dt*18
Dt*17
UURR Dt*17
RRRR Dt*17
LL Dt*17
LLLL Dt*17
R t*150 Dt*15
L Dt*16
RRRR Dt*16
ULLL Dt*16
LLLLL Dt*16
RR Dt*16
LLLL Dt*15
R t*150 Dt*15
end
board
..........
..........
..........
..........
..........
..........
..........
..........
..........
..........
..........
..........
..........
..........
..........
#.........
##...##...
####.###..
####.###.#
########.#
score 211
speed 2
dropInterval 80
x 4
y 1
pieces 6 1 3 2 1 6 0 2 5 2 2 4 0 2 3 6 3 6 1 4 0 5 0 1 0 5 0 2 4 2 1 1 2 6 4 1 5 4 3 2 4 1 6 5 4 3 2 4 0 3 3 2 3 4 0 5 5 6 5 6 0 0 4 1 3 0 5 0 4 0 0 4 3 2 2 4 3 4 5 3 0 5 4 6 1 6 1 4 1 5 1 3 1 0 2 0 1 0 0 5 2 6 3 2 4 0 1 2 3 1 4 3 1 3 3 3 6 0 0 6 6 6 1 1 1 1 2 6 5 5 3 2 4 2 3 6 1 6 6 1 6 2 0 0 2 0 0 3 2 3 6 3 2 4 2 3 4 5 5 3 4 1 1 5 5 2 6 3 1 3 6 2 1 5 6 6 0 3 0 1 6 2 3 1 5 6 1 4 4 5 4 6 0 2 2 6 3 4 5 0 1 1 5 3 0 4 4 0 6 6 0 2 6 4 0 1 4 3 4 6 3 0 2 2 4 2 5 4 4 6 3 1 2 1 6 3 4 2 3 0 0 5 0 0 3 0 3 3 5 5 1 5 2 2 1 2 6 2 5 1 6 5 3 6 1 4 3 1 0 0 5 4 2 6 5 3 6 0 6 0 3 2 2 3 1 1 1 3 2 0 4 2 0 6 1 6 0 0 5 4 0 6 6 6 3 2 3 2 1 6 3 6 5 0 4 4 0 5 6 3 5 4 6 1 1 4 3 0 6 5 2 4 5 6 1 3 6 2 4 0 3 6 3 4 1 6 0 6 3 0 2 5 6 0 1 1 2 1 6 1 0 2 4 2 5 4 6 2 3 3 3 4 3 4 3 5 6 4 6 2 4 6 3 1 4 0 0 1 2 4 6 4 2 4 6 5 5 4 0 3 2 4 4 1 0 6 4 0 3 2 5 5 4 6 5 2 4 6 4 1 5 5 3 4 5 4 4 5 3 5 1 5 2 1 1 0 5 6 0 1 1 6 2 4 3 2 4 0 2 1 2 6 3 6 5 4 6 6 3 4 2 2 5 1 1 1 4 1 2 1 4 5 0 4 5 4 1 1 4 0 4
)record";
