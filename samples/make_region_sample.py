#!/usr/bin/env python3
"""Writes samples/region.clt: a version-8 region file for one 2048 x 2048 map.

The output is deterministic (fixed seed), UTF-16 little-endian with a byte-order mark and
CRLF line ends, in the layout Region::Load reads. Regions are star-shaped polygons
around their centres on the x-z ground plane (y is the height), so none intersects itself.

Usage: make_region_sample.py [OUTPUT]   (default: region.clt beside this script)
"""

import math
import os
import random
import sys

SEED = 20260101
MAP_HALF = 1024.0

# (name, type, centre x, centre z, radius); names with spaces are written quoted.
REGIONS = [
    # Type 0: towns and safe zones.
    ("长安城", 0, 0.0, 0.0, 180.0),
    ("长安城 东市", 0, 120.0, 40.0, 45.0),
    ("长安城 西市", 0, -120.0, 40.0, 45.0),
    ("落霞村", 0, -620.0, 510.0, 70.0),
    ("青石镇", 0, 480.0, -390.0, 85.0),
    ("渔港", 0, 860.0, 720.0, 60.0),
    ("雪狼营地", 0, -840.0, -770.0, 55.0),
    ("白马寺", 0, 300.0, 610.0, 40.0),
    ("驿站", 0, -250.0, -450.0, 30.0),
    ("药王谷", 0, 700.0, 120.0, 65.0),
    # Type 1: open fields where players may fight.
    ("荒原", 1, -500.0, -100.0, 220.0),
    ("风雪关", 1, -760.0, -560.0, 120.0),
    ("赤焰峡谷", 1, 620.0, -700.0, 150.0),
    ("迷雾森林", 1, -300.0, 780.0, 160.0),
    ("黑风寨", 1, 850.0, -200.0, 90.0),
    ("古战场", 1, 180.0, -640.0, 140.0),
    ("断魂崖", 1, -880.0, 220.0, 75.0),
    ("沙海", 1, 420.0, 860.0, 130.0),
    # Type 2: dungeons and instance entrances.
    ("地宫入口", 2, -60.0, -300.0, 25.0),
    ("龙穴", 2, 780.0, -860.0, 40.0),
    ("蛇窟", 2, -420.0, 360.0, 30.0),
    ("幽冥洞", 2, -940.0, -920.0, 28.0),
    # Type 3: water.
    ("镜湖", 3, 260.0, 300.0, 110.0),
    ("黄河渡口", 3, -120.0, 560.0, 55.0),
    ("东海", 3, 930.0, 880.0, 60.0),
    # Type 5: event and quest areas.
    ("擂台", 5, 30.0, 110.0, 20.0),
    ("比武场", 5, -40.0, -120.0, 22.0),
    ("月下花园", 5, 560.0, 380.0, 35.0),
    ("祭坛", 5, -680.0, 860.0, 18.0),
    ("藏宝洞 (一层)", 5, 330.0, -260.0, 24.0),
    # Type 7: no-flying zones.
    ("皇城禁空区", 7, 0.0, 0.0, 60.0),
    ("天机阁", 7, -560.0, 620.0, 30.0),
    ("雷音台", 7, 900.0, 40.0, 26.0),
    ("观星台", 7, -200.0, 240.0, 22.0),
]

# (valueA .. valueE, destination index into DESTINATIONS, source centre x, z)
TRANSPORTS = [
    (101, 1, 1, 0, 0, 1, -20.0, 170.0),
    (102, 1, 1, 0, 0, 0, -600.0, 480.0),
    (103, 1, 2, 0, 0, 2, 10.0, -170.0),
    (104, 1, 2, 0, 0, 0, 470.0, -360.0),
    (105, 2, 1, 1, 0, 3, 160.0, -20.0),
    (106, 2, 1, 1, 0, 0, 840.0, 700.0),
    (201, 1, 1, 0, 3, 4, -40.0, -290.0),
    (202, 1, 1, 0, 3, 5, 770.0, -840.0),
    (301, 3, 1, 0, 0, 6, -820.0, -750.0),
    (302, 1, 4, 2, 0, 0, 300.0, 590.0),
]

DESTINATIONS = [
    (0.0, 12.0, 150.0),
    (-610.0, 8.5, 500.0),
    (470.0, 21.25, -380.0),
    (850.0, 2.0, 710.0),
    (-60.0, -35.0, -310.0),
    (780.0, -60.5, -850.0),
    (-830.0, 40.0, -760.0),
]

# (valueA, valueB, valueC, centre x, z, facing in degrees)
GUILD_BUILDINGS = [
    (1, 1, 0, 40.0, 60.0, 0.0),
    (1, 2, 0, -40.0, 60.0, 180.0),
    (2, 1, 1, 130.0, -70.0, 90.0),
    (2, 2, 1, -130.0, -70.0, 270.0),
    (3, 1, 2, 500.0, -400.0, 45.0),
    (3, 2, 2, -630.0, 520.0, 135.0),
]


def fmt(value):
    """A decimal with at most three digits after the point, as region files usually hold."""
    text = "%.3f" % value
    text = text.rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def height(rng, x, z):
    return 10.0 * math.sin(x / 300.0) + 6.0 * math.cos(z / 250.0) + rng.uniform(-0.5, 0.5)


def polygon(rng, cx, cz, radius):
    """A star-shaped polygon: one point per angle step, angles strictly increasing."""
    count = rng.randint(4, 14)
    step = 2.0 * math.pi / count
    points = []
    for i in range(count):
        angle = i * step + rng.uniform(0.1, 0.9) * step
        r = radius * rng.uniform(0.65, 1.0)
        x = max(-MAP_HALF, min(MAP_HALF, cx + r * math.cos(angle)))
        z = max(-MAP_HALF, min(MAP_HALF, cz + r * math.sin(angle)))
        points.append((round(x, 2), round(height(rng, x, z), 3), round(z, 2)))
    return points


def name_token(name):
    return '"%s"' % name if " " in name else name


def point_line(p):
    return "\t".join(fmt(v) for v in p)


def build(rng):
    lines = [
        "// 长安地图区域表 region.clt",
        "// 由 make_region_sample.py 生成；坐标：x、z 为地面，y 为高度。",
        "/* 记录格式（版本 8）：",
        "   [region] 名称 类型 点数，随后每行一个点 x y z",
        "   [trans] A B C D E，随后三行：目标点、朝向、触发框中心",
        "   [GuildBuilding] A B C，随后三行：位置、朝向、范围 */",
        "version\t8",
        "1024\t// 地图边长的一半",
        "",
    ]
    for name, rtype, cx, cz, radius in REGIONS:
        points = polygon(rng, cx, cz, radius)
        lines.append("[region]\t%s\t%d\t%d" % (name_token(name), rtype, len(points)))
        lines.extend(point_line(p) for p in points)
        lines.append("")
    lines.append("// 传送点")
    for a, b, c, d, e, dest, sx, sz in TRANSPORTS:
        lines.append("[trans]\t%d\t%d\t%d\t%d\t%d" % (a, b, c, d, e))
        facing = rng.uniform(0.0, 360.0)
        lines.append(point_line(DESTINATIONS[dest]))
        lines.append(point_line((round(math.cos(math.radians(facing)), 3), 0.0,
                                 round(math.sin(math.radians(facing)), 3))))
        lines.append(point_line((sx, round(height(rng, sx, sz), 3), sz)))
    lines.append("")
    lines.append("// 帮派建筑")
    for a, b, c, x, z, facing in GUILD_BUILDINGS:
        lines.append("[GuildBuilding]\t%d\t%d\t%d" % (a, b, c))
        lines.append(point_line((x, round(height(rng, x, z), 3), z)))
        lines.append(point_line((round(math.cos(math.radians(facing)), 3), 0.0,
                                 round(math.sin(math.radians(facing)), 3))))
        lines.append(point_line((12.0, 8.0, 12.0)))
    return lines


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "region.clt")
    text = "\r\n".join(build(random.Random(SEED))) + "\r\n"
    with open(out, "wb") as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le"))


if __name__ == "__main__":
    main()
