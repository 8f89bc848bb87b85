// SAA713X_PCI_DEVICE for the simulated driver: a card it answers from keeps only the device the
// variable names, as the sysfs stand-in lists only that device of the machine's.
#ifndef SIM_DEVICE_SELECTION_H
#define SIM_DEVICE_SELECTION_H

class SAA713xSimCard;

// Keeps only the device that SAA713X_PCI_DEVICE names, when it is set (in domain 0).
void SelectSimDevice(SAA713xSimCard& card);

#endif // SIM_DEVICE_SELECTION_H
