import { fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { describe, expect, it } from "vitest";
import { useFocusTrap } from "./useFocusTrap";

function Layer({ confirmation = false }: { confirmation?: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref);
  return (
    <>
      <button type="button">Behind</button>
      <div ref={ref}>
        <button type="button">First</button>
        <button type="button" disabled>
          Disabled
        </button>
        <div inert>
          <button type="button">Inert</button>
        </div>
        <button type="button">Last</button>
      </div>
      {confirmation && <div role="alertdialog" />}
    </>
  );
}

const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey });
const focused = () => document.activeElement?.textContent;

describe("useFocusTrap", () => {
  it("brings focus in from behind and cycles over the layer's enabled controls", () => {
    render(<Layer />);
    screen.getByText("Behind").focus();
    tab();
    expect(focused()).toBe("First");
    tab(true);
    expect(focused()).toBe("Last");
    tab();
    expect(focused()).toBe("First");
    screen.getByText("Behind").focus();
    tab(true);
    expect(focused()).toBe("Last");
  });

  it("leaves Tab alone while a confirmation is open above the layer", () => {
    render(<Layer confirmation />);
    screen.getByText("Last").focus();
    const handled = !tab();
    expect(handled).toBe(false);
    expect(focused()).toBe("Last");
  });
});
