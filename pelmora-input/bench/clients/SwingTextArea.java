// A Swing window with a focused text area; run as `java SwingTextArea.java report
// count`. Writes "ready" to the file `report` once it has the focus, then the
// wall-clock milliseconds once the area holds `count` characters.
import java.awt.event.FocusAdapter;
import java.awt.event.FocusEvent;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Instant;
import java.util.Locale;
import javax.swing.JFrame;
import javax.swing.JScrollPane;
import javax.swing.JTextArea;
import javax.swing.SwingUtilities;
import javax.swing.event.DocumentEvent;
import javax.swing.event.DocumentListener;

public class SwingTextArea {
  static void report(Path path, String text) {
    try {
      Files.writeString(path, text + "\n");
    } catch (IOException e) {
      throw new IllegalStateException(e);
    }
  }

  public static void main(String[] args) {
    Path reportPath = Path.of(args[0]);
    int wanted = Integer.parseInt(args[1]);
    SwingUtilities.invokeLater(() -> {
      JFrame frame = new JFrame("text area");
      JTextArea area = new JTextArea();
      area.getDocument().addDocumentListener(new DocumentListener() {
        public void insertUpdate(DocumentEvent event) {
          if (event.getDocument().getLength() < wanted) return;
          Instant now = Instant.now();
          report(reportPath, String.format(Locale.ROOT, "%.1f", now.getEpochSecond() * 1000.0 + now.getNano() / 1e6));
          System.exit(0);
        }
        public void removeUpdate(DocumentEvent event) {}
        public void changedUpdate(DocumentEvent event) {}
      });
      area.addFocusListener(new FocusAdapter() {
        public void focusGained(FocusEvent event) { report(reportPath, "ready"); }
      });
      frame.add(new JScrollPane(area));
      frame.setSize(800, 600);
      frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
      frame.setVisible(true);
      area.requestFocusInWindow();
    });
  }
}
