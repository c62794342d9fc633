// A Swing window with a focused text area, as a client of the tests; run as
// `java SwingTextArea.java`. Prints "ready" once it has the focus; then, each time
// a line ending is typed, the line it ends as a JSON string on a line of its own.
// Lines reported leave the area when it is idle.
import java.awt.event.FocusAdapter;
import java.awt.event.FocusEvent;
import javax.swing.JFrame;
import javax.swing.JScrollPane;
import javax.swing.JTextArea;
import javax.swing.SwingUtilities;
import javax.swing.event.DocumentEvent;
import javax.swing.event.DocumentListener;
import javax.swing.text.BadLocationException;
import javax.swing.text.Document;
import javax.swing.text.Element;

public class SwingTextArea {
  private static int reported = 0;
  private static boolean ready = false;

  // ASCII only: every other character as \\uXXXX, so the console's charset plays no part.
  static String json(String text) {
    StringBuilder out = new StringBuilder("\"");
    for (char c : text.toCharArray()) {
      if (c == '"' || c == '\\') out.append('\\').append(c);
      else if (c >= 0x20 && c < 0x7f) out.append(c);
      else out.append(String.format("\\u%04x", (int) c));
    }
    return out.append('"').toString();
  }

  static void reportLines(Document document) {
    Element lines = document.getDefaultRootElement();
    boolean finished = false;
    try {
      while (lines.getElementCount() - 1 > reported) {
        Element line = lines.getElement(reported);
        System.out.println(json(document.getText(line.getStartOffset(), line.getEndOffset() - line.getStartOffset() - 1)));
        ++reported;
        finished = true;
      }
    } catch (BadLocationException e) {
      throw new IllegalStateException(e);
    }
    System.out.flush();
    // A document cannot change while it notifies its listeners.
    if (finished) SwingUtilities.invokeLater(() -> forgetLines(document));
  }

  static void forgetLines(Document document) {
    if (reported == 0) return;
    try {
      document.remove(0, document.getDefaultRootElement().getElement(reported).getStartOffset());
    } catch (BadLocationException e) {
      throw new IllegalStateException(e);
    }
    reported = 0;
  }

  public static void main(String[] args) {
    SwingUtilities.invokeLater(() -> {
      JFrame frame = new JFrame("text area");
      JTextArea area = new JTextArea();
      area.getDocument().addDocumentListener(new DocumentListener() {
        public void insertUpdate(DocumentEvent event) { reportLines(event.getDocument()); }
        public void removeUpdate(DocumentEvent event) {}
        public void changedUpdate(DocumentEvent event) {}
      });
      area.addFocusListener(new FocusAdapter() {
        public void focusGained(FocusEvent event) {
          if (ready) return;
          ready = true;
          System.out.println("ready");
          System.out.flush();
        }
      });
      frame.add(new JScrollPane(area));
      frame.setSize(800, 600);
      frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
      frame.setVisible(true);
      area.requestFocusInWindow();
    });
  }
}
