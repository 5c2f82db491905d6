// A constant velocity joint at one step of its turn. The blue shaft drives:
// every other part takes the pose that the joint's geometry gives it at the
// blue shaft's angle. Frame (1..24, or 25 for one step past the last) is
// declared on the command line.
#version 3.7;

#ifndef (Frame)
  #declare Frame = 1;
#end

global_settings { assumed_gamma 1.0 max_trace_level 5 }

// ---- Geometry, in centimetres. The joint centre, where every pivot axis
// meets, is the origin.

#declare StepAngle = 15;            // degrees of shaft turn from one frame to the next
#declare Bend = 10;                 // angle between the blue and the red shaft; kept small so that the red shaft turns nearly evenly
#declare BendPlaneTurn = 145;       // the plane of the bend, turned about the blue axis from level
#declare Obliquity = 3;             // the yellow ring's two pivot axes meet this far from square

#declare BlueRingRadius = 5.6;      // centre line of the blue ring
#declare RedRingRadius = 7.25;      // the red ring runs outside the blue one
#declare RingTube = 0.75;           // half thickness of both yoke rings
#declare RedRingReach = 128;        // the red ring spans this far either way from its shaft, leaving room for the blue shaft
#declare BossRadius = 1.05;
#declare BossHalfLength = 0.85;

#declare YellowOuter = 4.4;         // the broad yellow ring
#declare YellowInner = 3.7;
#declare YellowHalfWidth = 1.5;
#declare YellowBossRadius = 0.95;
#declare YellowBossTop = 5.15;      // outer face of the yellow ring's bosses
#declare PinRadius = 0.5;

#declare ShaftRadius = 1.7;
#declare HubRadius = 2.25;
#declare HubLength = 2.2;
#declare BlueShaftEnd = 13.5;       // free end, measured from the joint centre
#declare RedShaftEnd = 14.5;

#declare SocketRingRadius = 2.05;   // sea-green ring of the centre cage
#declare SocketRingTube = 0.22;
#declare SocketTubeRadius = 0.62;   // sea-green tube along the yellow ring's axis
#declare CentreTubeHalfLength = 1.35;
#declare BallRadius = 1.05;         // light-blue central piece

#declare ChainRadius = 3.05;        // pin circle of the chain inside the yellow ring
#declare ChainLinks = 12;
#declare LinkHalfWidth = 0.3;
#declare ChainPinRadius = 0.19;

// ---- Viewpoint: in front of the joint and a little above it.

#declare CameraAt = <0, 13, -72>;
#declare LookAt = <0.6, 0.3, 0>;

// ---- Colours: saturated, every part shaded in tones of its own hue.

#declare PartFinish = finish { ambient 0.03 diffuse 0.78 specular 0.6 roughness 0.012 brilliance 1.4 reflection { 0.14 metallic } }
#macro Paint(Colour)
  texture { pigment { srgb Colour } finish { PartFinish } }
#end
#declare Blue = <0.04, 0.16, 1.0>;
#declare Red = <0.96, 0.06, 0.05>;
#declare Yellow = <1.0, 0.86, 0.0>;
#declare Cyan = <0.0, 0.88, 0.95>;
#declare SeaGreen = <0.14, 0.58, 0.36>;
#declare LightBlue = <0.45, 0.74, 1.0>;
#declare Green = <0.1, 0.8, 0.08>;
#declare Orange = <1.0, 0.5, 0.0>;
#declare Magenta = <0.95, 0.0, 0.9>;

// ---- Kinematics.

// Blue axis, pointing from the blue shaft's free end into the joint: the shaft
// comes in from the lower left, out of the picture toward the viewer.
#declare BlueAxis = vnormalize(<1, 0.3, 0.95>);
// The red shaft leaves toward the upper right; the bend takes it mostly away
// from the viewer, so that its end stays in the picture.
#declare BendAxis = vaxis_rotate(vnormalize(vcross(y, BlueAxis)), BlueAxis, BendPlaneTurn);
#declare RedAxis = vaxis_rotate(BlueAxis, BendAxis, Bend);

// A positive turn about an axis is counter-clockwise seen looking along it, so
// the frames turn the blue shaft by negative angles: clockwise seen from its
// free end. In frame 4 the boss that stood at the top of the blue ring in
// frame 1 points at the viewer, the ring edge-on.
#declare TowardViewer = vnormalize(CameraAt);
#declare EdgeOnBoss = vnormalize(TowardViewer - vdot(TowardViewer, BlueAxis) * BlueAxis);
#declare BlueTurn = -StepAngle * (Frame - 1);
#declare BlueBoss = vaxis_rotate(EdgeOnBoss, BlueAxis, 3 * StepAngle + BlueTurn);

// Blue yoke frame: x outward along the shaft, y toward the boss and along the
// yellow ring's pivot axis p, z the ring's normal.
#declare BlueX = -BlueAxis;
#declare BlueY = BlueBoss;
#declare BlueZ = vcross(BlueX, BlueY);
#declare PivotP = BlueY;

// The cyan pins' axis q is square to the red shaft and meets p at the oblique
// angle 90 - Obliquity: q.RedAxis = 0, q.p = sin(obliquity). In the plane
// square to the red axis, u is the direction of p and v completes it.
#declare PInPlane = PivotP - vdot(PivotP, RedAxis) * RedAxis;
#declare U = vnormalize(PInPlane);
#declare V = vcross(RedAxis, U);
#declare QAlongU = sin(radians(Obliquity)) / vlength(PInPlane);
#declare PivotQ = QAlongU * U + sqrt(1 - QAlongU * QAlongU) * V;

// Yellow ring frame: y along p (its trunnions), x square to p toward q, so its
// bosses point along YellowBossAxis.
#declare YellowY = PivotP;
#declare YellowX = vnormalize(PivotQ - vdot(PivotQ, PivotP) * PivotP);
#declare YellowZ = vcross(YellowX, YellowY);

// Red yoke frame: x outward along the red shaft, y toward the boss on q.
#declare RedX = RedAxis;
#declare RedY = PivotQ;
#declare RedZ = vcross(RedX, RedY);

#macro Frame3(X, Y, Z)
  matrix <X.x, X.y, X.z, Y.x, Y.y, Y.z, Z.x, Z.y, Z.z, 0, 0, 0>
#end

// ---- Parts, each modelled in its own frame.

// The yellow ring's bosses, at the oblique angle to its trunnions (local y).
#declare YellowBossAxis = <cos(radians(Obliquity)), sin(radians(Obliquity)), 0>;

// Ring in the yoke's x-y plane, bosses on +-y, hub and shaft along +x.
#macro YokeRing(Radius, Reach)
  #local Ring = torus { Radius, RingTube rotate x * 90 }
  union {
    #if (Reach >= 180)
      object { Ring }
    #else
      // The ring stops short of the far side, where the other shaft passes.
      difference {
        object { Ring }
        intersection {
          plane { <sin(radians(Reach)), -cos(radians(Reach)), 0>, 0 }
          plane { <sin(radians(Reach)), cos(radians(Reach)), 0>, 0 }
        }
      }
      sphere { <Radius, 0, 0>, RingTube rotate z * Reach }
      sphere { <Radius, 0, 0>, RingTube rotate z * -Reach }
    #end
    #local Boss = 0;
    #while (Boss < 2)
      #local Out = (Boss = 0 ? 1 : -1) * y;
      cylinder { (Radius - BossHalfLength) * Out, (Radius + BossHalfLength) * Out, BossRadius }
      torus { BossRadius - 0.12, 0.12 translate (Radius + BossHalfLength) * Out }
      #local Boss = Boss + 1;
    #end
  }
#end

#macro Shaft(Radius, ShaftEnd)
  union {
    // Hub where the shaft joins the ring, then the shaft with a chamfered cut end.
    cylinder { <Radius - RingTube * 0.6, 0, 0>, <Radius + HubLength, 0, 0>, HubRadius }
    torus { HubRadius - 0.15, 0.15 rotate z * 90 translate <Radius + HubLength, 0, 0> }
    cone { <Radius + HubLength, 0, 0>, HubRadius - 0.15, <Radius + HubLength + 0.6, 0, 0>, ShaftRadius }
    difference {
      cylinder { <Radius, 0, 0>, <ShaftEnd - 0.12, 0, 0>, ShaftRadius }
      cylinder { <ShaftEnd - 0.5, 0, 0>, <ShaftEnd + 1, 0, 0>, 0.22 }   // centre hole in the cut face
    }
    difference {
      cone { <ShaftEnd - 0.12, 0, 0>, ShaftRadius, <ShaftEnd, 0, 0>, ShaftRadius - 0.12 }
      cylinder { <ShaftEnd - 0.5, 0, 0>, <ShaftEnd + 1, 0, 0>, 0.22 }
    }
  }
#end

#declare BlueYoke = union {
  YokeRing(BlueRingRadius, 180)
  Shaft(BlueRingRadius, BlueShaftEnd)
  Paint(Blue)
}

#declare RedYoke = union {
  YokeRing(RedRingRadius, RedRingReach)
  Shaft(RedRingRadius, RedShaftEnd)
  // Pinch clamp on one side of the hub, with its bolt: the one part of the red
  // yoke that a half turn does not bring back onto itself.
  box { <RedRingRadius + 0.3, -0.6, 0>, <RedRingRadius + HubLength - 0.1, 0.6, HubRadius + 0.8> }
  cylinder { <RedRingRadius + 1.2, -0.6, HubRadius + 0.4>, <RedRingRadius + 1.2, 1.0, HubRadius + 0.4>, 0.3 }
  cylinder { <RedRingRadius + 1.2, 0.6, HubRadius + 0.4>, <RedRingRadius + 1.2, 1.0, HubRadius + 0.4>, 0.5 }
  Paint(Red)
}

// A fork holding the ends of one chain pin from both sides of the chain, at
// Angle round the ring's axis (local z), reaching in from Root.
#macro ChainFork(Angle, Root, HalfWidth)
  union {
    box { <min(ChainRadius, Root), -HalfWidth, 0.36>, <max(ChainRadius, Root), HalfWidth, 0.5> }
    box { <min(ChainRadius, Root), -HalfWidth, -0.5>, <max(ChainRadius, Root), HalfWidth, -0.36> }
    cylinder { <ChainRadius, 0, 0.36>, <ChainRadius, 0, 0.5>, HalfWidth }
    cylinder { <ChainRadius, 0, -0.5>, <ChainRadius, 0, -0.36>, HalfWidth }
    rotate z * Angle
  }
#end

// The broad yellow ring round local z; trunnions on y ride in the blue bosses,
// bosses on x hold the cyan pins.
#declare YellowRing = union {
  difference {
    cylinder { -(YellowHalfWidth - 0.3) * z, (YellowHalfWidth - 0.3) * z, YellowOuter }
    cylinder { -YellowHalfWidth * z, YellowHalfWidth * z, YellowInner }
  }
  torus { (YellowOuter + YellowInner) / 2, 0.3 rotate x * 90 translate (YellowHalfWidth - 0.3) * z }
  torus { (YellowOuter + YellowInner) / 2, 0.3 rotate x * 90 translate -(YellowHalfWidth - 0.3) * z }
  #local Side = -1;
  #while (Side <= 1)
    // Trunnion, running out through the blue boss and just past it.
    cylinder { Side * YellowInner * y, Side * (BlueRingRadius + BossHalfLength + 0.25) * y, PinRadius }
    sphere { 0, PinRadius scale <1, 0.35, 1> translate Side * (BlueRingRadius + BossHalfLength + 0.25) * y }
    // Its own boss for a cyan pin.
    cylinder { Side * (YellowOuter - 0.4) * YellowBossAxis, Side * YellowBossTop * YellowBossAxis, YellowBossRadius }
    #local Side = Side + 2;
  #end
  // Tabs that hold the chain at four of its pins.
  #local Tab = 0;
  #while (Tab < 4)
    ChainFork(90 * Tab, YellowInner + 0.1, 0.28)
    #local Tab = Tab + 1;
  #end
  Paint(Yellow)
}

// Cyan pins through the yellow bosses, out through the red bosses, in the red frame.
#declare CyanPins = union {
  #local Side = -1;
  #while (Side <= 1)
    cylinder { Side * (YellowOuter - 0.3) * y, Side * (RedRingRadius + BossHalfLength + 0.25) * y, PinRadius }
    sphere { 0, PinRadius scale <1, 0.35, 1> translate Side * (RedRingRadius + BossHalfLength + 0.25) * y }
    #local Side = Side + 2;
  #end
  Paint(Cyan)
}

// The centre cage, carried by the yellow ring inside it: a light-blue hub on a
// sea-green tube along the ring's axis, spokes out to a sea-green ring, and
// forked lugs from that ring to the chain. Yellow frame.
#declare CentralPiece = union {
  sphere { 0, BallRadius scale <1, 1, 0.8> }
  #local Spoke = 0;
  #while (Spoke < 4)
    cylinder { 0, (SocketRingRadius - 0.1) * <cos(radians(45 + 90 * Spoke)), sin(radians(45 + 90 * Spoke)), 0>, 0.2 }
    #local Spoke = Spoke + 1;
  #end
  Paint(LightBlue)
}
#declare CentringRing = union {
  torus { SocketRingRadius, SocketRingTube rotate x * 90 }
  difference {
    cylinder { -CentreTubeHalfLength * z, CentreTubeHalfLength * z, SocketTubeRadius }
    cylinder { -(CentreTubeHalfLength + 1) * z, (CentreTubeHalfLength + 1) * z, SocketTubeRadius - 0.15 }
  }
  #local Lug = 0;
  #while (Lug < 4)
    ChainFork(60 + 60 * Lug + 60 * floor(Lug / 2), SocketRingRadius, 0.22)
    #local Lug = Lug + 1;
  #end
  Paint(SeaGreen)
}

// The chain lies in the yellow ring's plane, its pins at ChainRadius.
#declare LinkColours = array[3] { Cyan, Green, Orange }
#declare Chain = union {
  #local Link = 0;
  #while (Link < ChainLinks)
    #local A0 = 360 * Link / ChainLinks;
    #local A1 = 360 * (Link + 1) / ChainLinks;
    #local P0 = ChainRadius * <cos(radians(A0)), sin(radians(A0)), 0>;
    #local P1 = ChainRadius * <cos(radians(A1)), sin(radians(A1)), 0>;
    #local Along = vnormalize(P1 - P0);
    #local Side = vcross(z, Along);
    #local Plate = union {
      box { <0, -LinkHalfWidth, -0.07>, <vlength(P1 - P0), LinkHalfWidth, 0.07> }
      cylinder { <0, 0, -0.07>, <0, 0, 0.07>, LinkHalfWidth }
      cylinder { <vlength(P1 - P0), 0, -0.07>, <vlength(P1 - P0), 0, 0.07>, LinkHalfWidth }
      matrix <Along.x, Along.y, Along.z, Side.x, Side.y, Side.z, 0, 0, 1, 0, 0, 0>
      translate P0
    }
    #if (mod(Link, 2) = 0)
      // Outer link: two side plates.
      union {
        object { Plate translate 0.23 * z }
        object { Plate translate -0.23 * z }
        Paint(LinkColours[mod(Link, 3)])
      }
    #else
      // Inner link: one thicker middle block.
      object { Plate scale <1, 1, 1.6> Paint(LinkColours[mod(Link, 3)]) }
    #end
    cylinder { P0 - 0.42 * z, P0 + 0.42 * z, ChainPinRadius Paint(Magenta) }
    #local Link = Link + 1;
  #end
}

// ---- The joint.

object { BlueYoke Frame3(BlueX, BlueY, BlueZ) }
object { YellowRing Frame3(YellowX, YellowY, YellowZ) }
object { CyanPins Frame3(RedX, RedY, RedZ) }
object { Chain Frame3(YellowX, YellowY, YellowZ) }
object { CentringRing Frame3(YellowX, YellowY, YellowZ) }
object { CentralPiece Frame3(YellowX, YellowY, YellowZ) }
object { RedYoke Frame3(RedX, RedY, RedZ) }

camera {
  perspective
  location CameraAt
  look_at LookAt
  right x * 4 / 3
  angle 19.5
}

light_source { <-45, 70, -60> rgb 1.0 shadowless }
light_source { <60, 15, -35> rgb 0.32 shadowless }
light_source { <0, -40, -30> rgb 0.12 shadowless }

background { rgb 1 }
