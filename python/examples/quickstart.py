"""Finds a device, reads its name, sets it and reads it back (python/README.md)."""
import sys
import darv

address = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.2"
for record in darv.search(to=[address]):
    print("found", record.address, record.mac)
    with darv.Device(record, password="secret") as dev:
        # A device's text is its own bytes: printed in its escaped text form, never raw.
        print("name:", darv.model.format("name", dev.get("name")))
        dev.set("name", "lab-1")
        print("name now:", darv.model.format("name", dev.get("name")))
