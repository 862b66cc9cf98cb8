#pragma once
// Makes the widgets known by name, so that templates and scripts can add
// them ("KWScrollRect", "SimpleToggle", ...). Safe to call more than once.
namespace KWFramework {
void RegisterUiComponents();
}
